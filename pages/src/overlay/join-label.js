// What a join button says: the service the meeting link leads to. Google
// Meet keeps "Entra nel Meet"; Zoom, Teams and Webex are named; the other
// services of the host's table get "Entra nella call".
const SERVICES = [
  ['Entra nel Meet', ['meet.google.com']],
  ['Entra in Zoom', ['zoom.us', 'zoomgov.com']],
  ['Entra in Teams', ['teams.microsoft.com', 'teams.live.com', 'teams.microsoft.us']],
  ['Entra in Webex', ['webex.com']],
];
const OTHER_SERVICE = 'Entra nella call';

// A host is a service's when it is one of its domains or under one.
const underDomain = (host, domain) => host === domain || host.endsWith(`.${domain}`);

// The label (no emoji) for a meeting `link`.
export function joinLabel(link) {
  let host;
  try {
    host = new URL(link).hostname.toLowerCase();
  } catch {
    return OTHER_SERVICE;
  }
  return SERVICES.find(([, domains]) => domains.some((d) => underDomain(host, d)))?.[0] ?? OTHER_SERVICE;
}

// A character's join text: its emoji, then the label for `link`.
export const joinWithEmoji = (emoji) => (link) => `${emoji} ${joinLabel(link)}`;
