// SPDX-License-Identifier: MIT
#include "ending_tables.hpp"

#include <algorithm>

namespace quorbel {
namespace {

// The number in a list's name is its endings' length in characters, which is also what a match
// adds to the score. The scorer takes that number from the name's own ending and not from the
// list, so an ending filed in the wrong list still counts by its true length. Bytes are compared
// as they stand, so case matters.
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
// Matches of different lengths add up: "Kirsten" ends in "irsten" here and in "en" in maleTwo, and
// in no other listed ending, so it scores 6 against 2.
constexpr auto femaleSix =
    std::to_array<std::string_view>({"irsten", "lilian", "lorene", "almuth"});

constexpr auto maleOne = std::to_array<std::string_view>({"f", "g", "o", "r", "s", "t", "z"});
constexpr auto maleTwo = std::to_array<std::string_view>(
    {"ai", "an", "ax", "ay", "dy", "en", "ey", "fa", "gi", "hn", "im", "iy", "ki", "ld", "lm",
     "nn", "oy", "pe", "rc", "rd", "ri", "rk", "ry", "ua", "us", "uy", "ve", "we", "zy"});
// Length is in characters, not bytes: "örn" takes four bytes in UTF-8 but belongs here, and "Jörn"
// gets 3 from it.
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

// Constant and visible here, so that the index below is computed by the compiler.
constexpr std::array<EndingGroup, groupCount> tables = {{
    {femaleOne, femaleTwo, femaleThree, femaleFour, femaleFive, femaleSix},
    {maleOne, maleTwo, maleThree, maleFour, maleFive, maleSix},
}};

// Calls visit(ending, group) for every ending of both groups.
template <typename Visit>
constexpr void forEachEnding(Visit visit) {
  // The position in the table is the group's number, and the scorer reads group 0 as oestrogen and
  // group 1 as testosteron, so swapping the two rows would swap the scores.
  for (std::size_t group = 0; group < groupCount; ++group) {
    for (const EndingList list : tables[group]) {
      for (const std::string_view ending : list) visit(ending, group);
    }
  }
}

// Measured in bytes, since size() counts those: "önke" gives 5.
constexpr std::size_t longestEnding() {
  std::size_t longest = 0;
  forEachEnding(
      [&](std::string_view ending, std::size_t) { longest = std::max(longest, ending.size()); });
  return longest;
}
// The scorer also stops walking back once an ending exceeds maxEndingBytes, so a longer one could
// never match.
static_assert(longestEnding() <= maxEndingBytes, "an ending is too long for the packed key");

constexpr std::size_t countEndings() {
  std::size_t count = 0;
  forEachEnding([&](std::string_view, std::size_t) { ++count; });
  return count;
}

// The group stays outside the key because buckets and slots are computed from the key alone: a
// lookup has only the name's bytes and has yet to learn the group.
struct Entry {
  std::uint64_t key;
  std::size_t group;
};

// Every ending packed with its group, ordered by bucket.
constexpr std::array<Entry, countEndings()> entriesByBucket() {
  std::array<Entry, countEndings()> entries{};
  std::size_t next = 0;
  forEachEnding([&](std::string_view ending, std::size_t group) {
    entries[next++] = {packEnding(ending), group};
  });
  // The order inside a bucket is left open, which does no harm: a displacement has to suit all of
  // the bucket's endings together.
  std::sort(entries.begin(), entries.end(),
            [](Entry a, Entry b) { return bucketOf(a.key) < bucketOf(b.key); });
  return entries;
}

// Whether the bucket's endings land in free and distinct slots with this displacement.
constexpr bool fits(const EndingIndex& index, std::span<const Entry> bucket,
                    std::uint16_t displacement) {
  for (std::size_t i = 0; i < bucket.size(); ++i) {
    const std::size_t slot = slotOf(bucket[i].key, displacement);
    // Zero marks a free slot. No stored ending can look like one, as its key holds the ending's
    // non-zero bytes.
    if (index.slots[slot] != 0) return false;
    // The bucket's own endings are not in the index yet, so they are compared with each other
    // here. An ending listed twice, even once in each group, would share a slot with itself at
    // every displacement, so no index could be built.
    for (std::size_t j = 0; j < i; ++j) {
      if (slotOf(bucket[j].key, displacement) == slot) return false;
    }
  }
  return true;
}

// Buckets are placed fullest first, while most slots are still free. A bucket that fits with
// no displacement below the slot count makes slotOf index past the slots: a compile error.
constexpr EndingIndex buildIndex() {
  constexpr auto entries = entriesByBucket();
  // Each bucket's endings as a run of the ordered entries: its first entry and their count.
  std::array<std::size_t, std::size_t{1} << bucketBits> firsts{};
  std::array<std::size_t, std::size_t{1} << bucketBits> counts{};
  // Running backwards leaves the lowest position in firsts without a test: a bucket at entries 5
  // to 7 writes 7, 6, then 5, and counts 3. An empty bucket keeps 0 and 0, which gives an empty
  // run that fits at displacement 0.
  for (std::size_t i = entries.size(); i-- > 0;) {
    firsts[bucketOf(entries[i].key)] = i;
    ++counts[bucketOf(entries[i].key)];
  }
  std::array<std::size_t, std::size_t{1} << bucketBits> order{};
  for (std::size_t bucket = 0; bucket < order.size(); ++bucket) order[bucket] = bucket;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Equal counts fall back to the bucket number, so the order, and with it the index, does not
    // depend on how std::sort treats ties.
    return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
  });

  EndingIndex index{};
  for (const std::size_t bucket : order) {
    const std::span<const Entry> run = std::span(entries).subspan(firsts[bucket], counts[bucket]);
    std::uint16_t displacement = 0;
    while (!fits(index, run, displacement)) ++displacement;
    index.displacements[bucket] = displacement;
    for (const Entry entry : run) {
      // Filled only after the whole run fits. The group goes above the key's bits, so a female
      // ending, group 0, is stored as its bare key.
      index.slots[slotOf(entry.key, displacement)] =
          entry.key | (std::uint64_t{entry.group} << groupShift);
    }
  }
  return index;
}

constexpr EndingIndex index = buildIndex();

// Looks up each listed ending the way a name's ending is looked up, so a mismatch between building
// and lookup stops the build. Endings outside the lists are not tried.
constexpr bool findsEveryEnding() {
  return std::ranges::all_of(
      entriesByBucket(), [](Entry entry) { return lookupGroup(index, entry.key) == entry.group; });
}
static_assert(findsEveryEnding(), "the index must find every ending in its own group");

}  // namespace

// constinit rules out initialisation at run time, so both tables are ready even for code that runs
// before main.
constinit const std::array<EndingGroup, groupCount> signals = tables;
constinit const EndingIndex endingIndex = index;

}  // namespace quorbel
