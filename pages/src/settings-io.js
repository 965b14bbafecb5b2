export const characterIds = Object.freeze(['ufo', 'train', 'cat', 'snail', 'plane']);
