// Result lines (a row's Verifica line, the save line) tell trouble and
// success apart by colour: the tone follows the text's own sign.
export function toneOf(text) {
  if (text.includes('⚠️') || text.startsWith('Errore:')) return 'warning';
  if (text.startsWith('✓') || text.startsWith('Salvato ✓')) return 'ok';
  return '';
}

// Shows `text` in `line` with its tone (data-tone "warning", "ok" or none).
export function showResult(line, text) {
  line.textContent = text;
  const tone = toneOf(text);
  if (tone) line.dataset.tone = tone;
  else delete line.dataset.tone;
}
