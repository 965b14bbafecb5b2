// Texts of values that may be absent or of another type.
export const asText = (value) => (value == null ? '' : String(value));
// A failure's text: the host rejects with a plain text, the page's own code throws errors.
export const errorText = (error) => (typeof error === 'string' ? error : asText(error?.message ?? error));
