// Builds an element: `props` are set as its properties (className, type,
// title, value, textContent…) and `children`, elements or texts, are
// appended. Texts go in as text, never read as markup: titles and names come
// from calendar feeds and from the user.
export function element(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}
