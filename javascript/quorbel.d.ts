// SPDX-License-Identifier: MIT
// quorbel: guesses the gender of a first name from the way it ends.

/**
 * A name: a string, scored as the UTF-8 that TextEncoder makes of it (a lone surrogate is
 * U+FFFD), or a Uint8Array (a Node Buffer among them), scored as its bytes.
 */
export type Name = string | Uint8Array;

/**
 * The labels for male, female and neither: a comma-separated list, split as `quorbel -g` splits
 * it (the pieces replace "m", "w", "n" in order, pieces past the third are ignored), or an
 * array of up to three strings taken as they are, the defaults filling the rest.
 */
export type LabelList = string | readonly string[];

export interface Scores {
  /** The female score. */
  oestrogen: number;
  /** The male score. */
  testosteron: number;
}

/** Options, as the Python module's keyword arguments. */
export interface Options {
  /**
   * Score the name trimmed of Unicode white space at both ends and in Unicode's simple lower
   * case, as `quorbel-batch --fold` does (default false).
   */
  fold?: boolean;
}

/** The package's version. */
export declare const version: string;

/** The female and the male score of a name; null for null or undefined. */
export declare function scores(name: Name, options?: Options): Scores;
export declare function scores(name: Name | null | undefined, options?: Options): Scores | null;

/**
 * The label of a name: the first for male, the second for female, the third for neither (equal
 * scores, as for the empty name); null for null or undefined.
 */
export declare function label(name: Name, labels?: LabelList, options?: Options): string;
export declare function label(
  name: Name | null | undefined,
  labels?: LabelList,
  options?: Options,
): string | null;

/** The labels of many names, in an array: null where a name is null or undefined. */
export declare function labels(
  names: Iterable<Name | null | undefined>,
  labels?: LabelList,
  options?: Options,
): (string | null)[];
