/*
 * The payload's format: an LZMA-alone stream. One home for its numbers,
 * read by the loader, the image build's tools and scripts (through the
 * preprocessor, cc -E -dM), and the tests. Plain #defines only.
 *
 * Header, 13 bytes, little-endian:
 *   byte 0        properties: (pb * 5 + lp) * 9 + lc
 *   bytes 1..4    dictionary size (the loader ignores it)
 *   bytes 5..12   uncompressed size; the loader uses the low 32 bits
 */
#ifndef PAYLOAD_FORMAT_H
#define PAYLOAD_FORMAT_H

#define PAYLOAD_HEADER_SIZE 13
#define PAYLOAD_PROPERTIES_OFFSET 0
#define PAYLOAD_DICT_OFFSET 1
#define PAYLOAD_SIZE_OFFSET 5
#define PAYLOAD_SIZE_HIGH_OFFSET 9

#define LZMA_LC_MAX 8
#define LZMA_LP_MAX 4
#define LZMA_PB_MAX 4
/* lc counts in ones below 9, lp in nines below 45, pb in forty-fives. */
#define LZMA_PROPERTIES_LP_STEP (LZMA_LC_MAX + 1)
#define LZMA_PROPERTIES_PB_STEP (LZMA_PROPERTIES_LP_STEP * (LZMA_LP_MAX + 1))
#define LZMA_PROPERTIES_BYTE(lc, lp, pb) \
  ((pb)*LZMA_PROPERTIES_PB_STEP + (lp)*LZMA_PROPERTIES_LP_STEP + (lc))
/* Its inverse, for a byte below LZMA_PROPERTIES_LIMIT. */
#define LZMA_PROPERTIES_LC(p) ((p) % LZMA_PROPERTIES_LP_STEP)
#define LZMA_PROPERTIES_LP(p) ((p) % LZMA_PROPERTIES_PB_STEP / LZMA_PROPERTIES_LP_STEP)
#define LZMA_PROPERTIES_PB(p) ((p) / LZMA_PROPERTIES_PB_STEP)
/* The first byte that no lc, lp and pb within their limits give: 225. */
#define LZMA_PROPERTIES_LIMIT (LZMA_PROPERTIES_BYTE(LZMA_LC_MAX, LZMA_LP_MAX, LZMA_PB_MAX) + 1)

/* Probability workspace: fixed cells, then 768 literal cells per context. */
#define LZMA_FIXED_CELLS 1846
#define LZMA_LITERAL_CELLS 768
#define LZMA_WORKSPACE_CELLS(lc, lp) (LZMA_FIXED_CELLS + (LZMA_LITERAL_CELLS << ((lc) + (lp))))

/* What the image build compresses with unless told otherwise. */
#define LZMA_DEFAULT_LC 1
#define LZMA_DEFAULT_LP 2
#define LZMA_DEFAULT_PB 2
#define LZMA_DEFAULT_DICT 2097152

#endif
