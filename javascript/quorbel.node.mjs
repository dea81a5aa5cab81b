// SPDX-License-Identifier: MIT
// quorbel for Node's import: the module that require('quorbel') gives, so that both share one
// instance.
import quorbel from './quorbel.cjs';

export const {scores, label, labels, version} = quorbel;
