// SPDX-License-Identifier: MIT
#include "ending_tables.hpp"

#include <algorithm>

#include "name_folding.hpp"
#include "unicode/fold_tables.hpp"

namespace quorbel {
namespace {

// An ending's list sets its weight: one of k characters belongs in list k and adds k to its
// group's score. A name ending in "ina" gets 1 for "a" and 3 for "ina", since "na" is in no list.
// The compile-time checks below fail the build when a changed list breaks what the scorer relies
// on.
constexpr auto femaleOne = std::to_array<std::string_view>({"a", "e", "i", "y"});
constexpr auto femaleTwo = std::to_array<std::string_view>(
    {"ah", "al", "bs", "dl", "el", "et", "id", "il", "in", "it", "ll", "th", "ud", "uk"});
constexpr auto femaleThree = std::to_array<std::string_view>(
    {"ary", "aut", "bel", "des", "dis", "een", "efa", "eig", "ett", "fer", "got", "ies", "ild",
     "ina", "ind", "ion", "itt", "jam", "joy", "Joy", "kim", "lar", "len", "lis", "lyn", "men",
     "mor", "oan", "ren", "rin", "res", "rix", "run", "san", "tas", "udy", "urg", "vig"});
constexpr auto femaleFour = std::to_array<std::string_view>(
    {"ardi", "atie", "borg", "cole", "endy", "gard", "gart", "gnes", "gund", "iede", "indy", "ines",
     "iris", "ison", "istl", "ldie", "lilo", "lind", "loni", "lott", "lynn", "mber", "moni", "nken",
     "oldy", "quel", "riam", "rien", "sann", "smin", "ster", "uste", "vian", "vien"});
constexpr auto femaleFive = std::to_array<std::string_view>(
    {"achel", "agmar", "almut", "becca", "candy", "doris", "echen", "edwig", "irene", "mandy",
     "rauke", "sandy", "sther", "uriel", "velin", "ybill"});
constexpr auto femaleSix =
    std::to_array<std::string_view>({"irsten", "lilian", "lorene", "almuth"});

constexpr auto maleOne = std::to_array<std::string_view>({"f", "g", "o", "r", "s", "t", "z"});
constexpr auto maleTwo = std::to_array<std::string_view>(
    {"ai", "an", "ax", "ay", "dy", "en", "ey", "fa", "gi", "hn", "im", "iy", "ki", "ld", "lm",
     "nn", "oy", "pe", "rc", "rd", "ri", "rk", "ry", "ua", "us", "uy", "ve", "we", "zy"});
// Length counts characters, not bytes: "örn" takes four bytes in UTF-8 but belongs here and scores
// 3.
constexpr auto maleThree = std::to_array<std::string_view>(
    {"ael", "ali", "aid", "ain", "are", "arl", "aul", "bal", "bby", "bin", "cal", "cca", "cel",
     "cil", "cin", "dal", "die", "don", "dre", "ede", "eil", "eit", "emy", "eon", "gon", "gun",
     "hal", "hel", "hil", "hka", "ich", "iel", "ill", "ini", "kie", "lev", "lge", "lip", "lix",
     "lon", "lob", "lte", "lja", "mal", "met", "mil", "min", "mon", "mre", "mud", "muk", "nid",
     "nik", "nsi", "oah", "obi", "oel", "örn", "ole", "oni", "oly", "phe", "pit", "rcy", "ram",
     "rdi", "rad", "red", "rel", "ric", "rge", "rka", "ron", "rnd", "rne", "rre", "rti", "sil",
     "son", "sse", "ste", "tie", "tof", "ton", "uce", "udi", "uel", "uli", "uke", "uwe", "vel",
     "vid", "vin", "wel", "win", "xei", "xel"});
constexpr auto maleFour = std::to_array<std::string_view>(
    {"abel", "akim", "asan", "atti", "dres", "eith", "elin", "ence", "ffer", "frid", "gary",
     "gene", "hane", "hard", "hein", "idel", "iete", "irin", "jona", "kita", "kola", "land",
     "lion", "levi", "luka", "mike", "mund", "muth", "nand", "naud", "neth", "niel", "nnie",
     "ntin", "nuth", "ommy", "önke", "ören", "pete", "rank", "rene", "rick", "ried", "ries",
     "rlin", "rome", "rtin", "stas", "tell", "tila", "toph", "tony", "tore", "uele"});
constexpr auto maleFive = std::to_array<std::string_view>(
    {"astel", "benny", "billy", "billi", "elice", "ianni", "laude", "danny", "dolin", "ormen",
     "ronny", "seyin", "ustel", "ustin", "vanni", "willi", "willy"});
constexpr auto maleSix = std::to_array<std::string_view>({"iedrun", "hilipp"});

// Constant and visible here, so that the trie below is computed by the compiler.
constexpr std::array<EndingGroup, groupCount> tables = {{
    {femaleOne, femaleTwo, femaleThree, femaleFour, femaleFive, femaleSix},
    {maleOne, maleTwo, maleThree, maleFour, maleFive, maleSix},
}};

// Calls visit(ending, group, characters) for every ending of both groups; list k - 1 holds the
// endings of k characters.
template <typename Visit>
constexpr void forEachEnding(Visit visit) {
  // The order of this walk, female lists first and short ones before long, also fixes the numbers
  // that columns and trie nodes get below.
  for (std::size_t group = 0; group < groupCount; ++group) {
    for (std::size_t k = 1; k <= listCount; ++k) {
      for (const std::string_view ending : tables[group][k - 1]) visit(ending, group, k);
    }
  }
}

// Bounds the size of the trie, since each byte of an ending adds one node at most and endings that
// share their last bytes share nodes.
constexpr std::size_t endingBytes() {
  std::size_t bytes = 0;
  forEachEnding([&](std::string_view ending, std::size_t, std::size_t) { bytes += ending.size(); });
  return bytes;
}

constexpr std::size_t longestEnding() {
  std::size_t longest = 0;
  forEachEnding([&](std::string_view ending, std::size_t, std::size_t) {
    longest = std::max(longest, ending.size());
  });
  return longest;
}
static_assert(longestEnding() <= decisiveBytes, "the scorer reads only decisiveBytes bytes");

// A list matches at most once, with its own length.
constexpr bool maxScoreIsEveryListOnce() {
  // With six lists the sum is 1 + 2 + 3 + 4 + 5 + 6 = 21, the score of a name that matches in
  // every list of one group.
  std::size_t sum = 0;
  for (std::size_t k = 1; k <= listCount; ++k) sum += k;
  return sum == maxScore;
}
static_assert(maxScoreIsEveryListOnce(), "maxScore must be the sum of the list lengths");

// The scorer relies on it: an ending that began with a continuation byte could match bytes
// that, in the name, belong to a character begun before them.
constexpr bool noEndingBeginsWithAContinuation() {
  bool none = true;
  forEachEnding([&](std::string_view ending, std::size_t, std::size_t) {
    none = none && !IsContinuation(static_cast<unsigned char>(ending.front()));
  });
  return none;
}
static_assert(noEndingBeginsWithAContinuation(), "an ending begins inside a character");

// Folded scoring relies on it: white space then ends every ending that a name can match, so
// the white space at a name's start, or before its last characters, never changes its scores.
struct Utf8 {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
  [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// Packed puts the last byte lowest, so the first byte comes from the highest shift. For ö (U+00F6)
// the packed value is 0xC3B6: the shift by 8 gives 0xC3 and the shift by 0 gives 0xB6.
constexpr Utf8 utf8Of(char32_t code) {
  Utf8 out;
  out.size = utf8Size(code);
  const std::uint32_t packed = utf8::Packed(code);
  for (std::size_t i = 0; i < out.size; ++i) {
    out.bytes[i] = static_cast<char>(packed >> (8 * (out.size - 1 - i)));
  }
  return out;
}

constexpr bool noEndingHoldsWhiteSpace() {
  bool none = true;
  forEachEnding([&](std::string_view ending, std::size_t, std::size_t) {
    for (const char32_t space : unicode::whiteSpace) {
      // Searches for the whole encoded sequence, since a single continuation byte of a white space
      // character may also occur in a letter.
      none = none && ending.find(utf8Of(space).view()) == std::string_view::npos;
    }
  });
  return none;
}
static_assert(noEndingHoldsWhiteSpace(), "an ending holds white space");

// Every byte that stands in an ending gets its own column, numbered from 1; all others share 0.
struct ByteClasses {
  std::array<std::uint8_t, 256> of{};
  // Starts at 1 because column 0 is taken by the bytes in no ending; it is both the next free
  // column and the number of columns so far.
  std::size_t count = 1;
};

constexpr ByteClasses classesOfEndingBytes() {
  ByteClasses classes;
  forEachEnding([&](std::string_view ending, std::size_t, std::size_t) {
    for (const char c : ending) {
      std::uint8_t& column = classes.of[static_cast<unsigned char>(c)];
      // A byte gets its column where it is first met and keeps it afterwards: "a" is the first
      // ending, so its byte gets column 1.
      if (column == 0) column = static_cast<std::uint8_t>(classes.count++);
    }
  });
  return classes;
}

constexpr ByteClasses byteClasses = classesOfEndingBytes();
// With 5 bits a row has 32 columns, which leaves room for 31 different ending bytes beside the
// shared column. A new ending with new letters can exceed that, and byteClassBits must then grow.
static_assert(byteClasses.count <= std::size_t{1} << byteClassBits, "too many bytes for a row");
static_assert(byteClasses.of[0] == 0,
              "no ending holds the byte 0, so the bytes above a short "
              "name lead to the dead node");

constexpr std::size_t rowSize = std::size_t{1} << byteClassBits;

template <std::size_t Nodes>
struct TrieArrays {
  // Zero means that no edge has been made yet, and in the finished trie the same zero leads to the
  // dead node.
  std::array<std::uint16_t, Nodes * rowSize> next{};
  std::array<std::uint16_t, Nodes> tallies{};
  std::size_t nodes = 2;  // the dead node and the root
};

// At most one node per ending byte, besides the dead node and the root.
constexpr TrieArrays<2 + endingBytes()> grownTrie() {
  TrieArrays<2 + endingBytes()> trie;
  forEachEnding([&](std::string_view ending, std::size_t group, std::size_t characters) {
    std::size_t node = rootNode;
    // Goes from the last byte to the first, the order in which the scorer reads a name. The root
    // is node 1, so the first ending, "a" in column 1, uses slot 1 * 32 + 1 = 33 and makes node 2.
    for (std::size_t i = ending.size(); i-- > 0;) {
      const std::size_t slot =
          (node << byteClassBits) | byteClasses.of[static_cast<unsigned char>(ending[i])];
      // No edge is ever given the number 0 and no row but those of the root and later nodes is
      // written, so the dead node's row stays zero and a walk that enters it cannot leave.
      if (trie.next[slot] == 0) trie.next[slot] = static_cast<std::uint16_t>(trie.nodes++);
      node = trie.next[slot];
    }
    // The female length goes in the low byte and the male in the high one: "a" stores 1, "örn"
    // stores 3 << 8 = 768. The scorer adds these up along the walk, so shorter endings count on
    // the way to longer ones.
    trie.tallies[node] =
        static_cast<std::uint16_t>(trie.tallies[node] + (characters << (8 * group)));
  });
  return trie;
}

// The number of nodes is needed as a constant for the array sizes, so the trie is grown once here
// for its count and again below for its content.
constexpr std::size_t nodeCount = grownTrie().nodes;

// The grown trie, cut to the nodes it uses.
constexpr TrieArrays<nodeCount> trieArrays = [] {
  constexpr auto grown = grownTrie();
  TrieArrays<nodeCount> trie;
  // Nodes are numbered without gaps and rows lie in node order, so the used part is the front of
  // the grown arrays.
  std::copy_n(grown.next.begin(), trie.next.size(), trie.next.begin());
  std::copy_n(grown.tallies.begin(), trie.tallies.size(), trie.tallies.begin());
  trie.nodes = nodeCount;
  return trie;
}();

constexpr std::array<std::uint8_t, 256> foldedByteClasses = [] {
  std::array<std::uint8_t, 256> of = byteClasses.of;
  // A capital loses any column of its own: J has one because of "Joy", but here it takes that of
  // j, so a folded name matches "joy" instead. Bytes from 0x80 up keep their columns, as they are
  // only parts of characters.
  for (char32_t c = 0; c < 0x80; ++c) of[c] = byteClasses.of[lowerCase(c)];
  return of;
}();

constexpr unsigned char lastByteOf(char32_t code) {
  return static_cast<unsigned char>(utf8Of(code).view().back());
}

constexpr bool foldingMattersFor(char32_t code) {
  // Both sides are needed. Ö ends in 0x96, which no ending holds, but its lower case ö ends in
  // 0xB6, which "örn" does, so skipping the fold would lose a match.
  return byteClasses.of[lastByteOf(code)] != 0 || byteClasses.of[lastByteOf(lowerCase(code))] != 0;
}

constexpr std::array<std::uint64_t, 32> twoByteFoldingMatters = [] {
  std::array<std::uint64_t, 32> matters{};
  for (char32_t code = 0x80; code < 0x800; ++code) {
    // The word index equals the low five bits of the lead byte and the bit number the low six of
    // the second byte. Ö (U+00D6, bytes 0xC3 0x96) is bit 22 of word 3.
    if (foldingMattersFor(code)) matters[code >> 6] |= std::uint64_t{1} << (code & 0x3FU);
  }
  return matters;
}();

constexpr std::array<bool, 256> foldingMatters = [] {
  std::array<bool, 256> matters{};
  for (std::size_t byte = 0x80; byte < matters.size(); ++byte) {
    // A byte that stands in an ending counts for every character it ends, even one that has no
    // other case; the mappings below add last bytes that matter only through the lower case.
    matters[byte] = byteClasses.of[byte] != 0;
  }
  forEachMapping([&matters](char32_t code, char32_t) {
    if (foldingMattersFor(code)) matters[lastByteOf(code)] = true;
  });
  return matters;
}();

// The rows and columns as the scorer reads them, in bytes (rowBytes); a row is aligned on its
// size, a cache line, so that a step reads one line.
alignas(rowBytes) constexpr std::array<std::uint16_t, nodeCount* rowSize> rowStarts = [] {
  std::array<std::uint16_t, nodeCount * rowSize> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Node 2 becomes 128, as a row takes 64 bytes, and the dead node stays 0, so the scorer can
    // add a column to the entry without multiplying.
    rows[i] = static_cast<std::uint16_t>(trieArrays.next[i] * rowBytes);
  }
  return rows;
}();
// This allows 1024 nodes: the last row then begins at 1023 * 64 = 65472, which still fits 16 bits.
// Without it the cast above could wrap and send a walk to the wrong row.
static_assert(nodeCount * rowBytes <= 0x10000, "where a row begins must fit an entry");

constexpr std::array<std::uint8_t, 256> inBytes(const std::array<std::uint8_t, 256>& columns) {
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The highest column is 31, so the largest offset is 62 and fits a byte.
    bytes[i] = static_cast<std::uint8_t>(columns[i] * sizeof(std::uint16_t));
  }
  return bytes;
}
constexpr std::array<std::uint8_t, 256> columnStarts = inBytes(byteClasses.of);
constexpr std::array<std::uint8_t, 256> foldedColumnStarts = inBytes(foldedByteClasses);

// The values follow the order of EndingTrie's fields. The two column tables have the same type, as
// do the rows and tallies, so the compiler would accept them swapped.
constexpr EndingTrie trie = {columnStarts.data(),          rowStarts.data(),
                             trieArrays.tallies.data(),    foldedColumnStarts.data(),
                             twoByteFoldingMatters.data(), foldingMatters.data()};

// Reading an ending back through the trie ends at a node that holds its tally.
constexpr bool reachesEveryEnding() {
  bool reaches = true;
  forEachEnding([&](std::string_view ending, std::size_t group, std::size_t characters) {
    std::uint16_t node = rootNode;
    for (std::size_t i = ending.size(); i-- > 0;) {
      node = nextNode(trie, node, static_cast<unsigned char>(ending[i]));
    }
    // Compares for equality, so an ending listed twice, or in both groups, fails the build as
    // well: its node would hold more than one length. Going through nextNode also checks the byte
    // offsets, not just the grown trie.
    reaches = reaches && trie.tallies[node] == characters << (8 * group);
  });
  return reaches;
}
static_assert(reachesEveryEnding(), "the trie must hold every ending in its own group");

}  // namespace

// These hold views and pointers into the constants above, which last as long as the program. Being
// constinit, they are ready before any code runs, so initialisers in other files can use them.
constinit const std::array<EndingGroup, groupCount> signals = tables;
constinit const EndingTrie endingTrie = trie;

}  // namespace quorbel
