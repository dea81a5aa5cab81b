#include "ending_tables.hpp"

#include <algorithm>

namespace quorbel {
namespace {

constexpr std::string_view femaleOne[] = {"a", "e", "i", "y"};
constexpr std::string_view femaleTwo[] = {"ah", "al", "bs", "dl", "el", "et", "id",
                                          "il", "in", "it", "ll", "th", "ud", "uk"};
constexpr std::string_view femaleThree[] = {
    "ary", "aut", "bel", "des", "dis", "een", "efa", "eig", "ett", "fer", "got", "ies", "ild",
    "ina", "ind", "ion", "itt", "jam", "joy", "Joy", "kim", "lar", "len", "lis", "lyn", "men",
    "mor", "oan", "ren", "rin", "res", "rix", "run", "san", "tas", "udy", "urg", "vig"};
constexpr std::string_view femaleFour[] = {
    "ardi", "atie", "borg", "cole", "endy", "gard", "gart", "gnes", "gund", "iede", "indy", "ines",
    "iris", "ison", "istl", "ldie", "lilo", "lind", "loni", "lott", "lynn", "mber", "moni", "nken",
    "oldy", "quel", "riam", "rien", "sann", "smin", "ster", "uste", "vian", "vien"};
constexpr std::string_view femaleFive[] = {"achel", "agmar", "almut", "becca", "candy", "doris",
                                           "echen", "edwig", "irene", "mandy", "rauke", "sandy",
                                           "sther", "uriel", "velin", "ybill"};
constexpr std::string_view femaleSix[] = {"irsten", "lilian", "lorene", "almuth"};

constexpr std::string_view maleOne[] = {"f", "g", "o", "r", "s", "t", "z"};
constexpr std::string_view maleTwo[] = {"ai", "an", "ax", "ay", "dy", "en", "ey", "fa", "gi", "hn",
                                        "im", "iy", "ki", "ld", "lm", "nn", "oy", "pe", "rc", "rd",
                                        "ri", "rk", "ry", "ua", "us", "uy", "ve", "we", "zy"};
constexpr std::string_view maleThree[] = {
    "ael", "ali", "aid", "ain", "are", "arl", "aul", "bal", "bby", "bin", "cal", "cca", "cel",
    "cil", "cin", "dal", "die", "don", "dre", "ede", "eil", "eit", "emy", "eon", "gon", "gun",
    "hal", "hel", "hil", "hka", "ich", "iel", "ill", "ini", "kie", "lev", "lge", "lip", "lix",
    "lon", "lob", "lte", "lja", "mal", "met", "mil", "min", "mon", "mre", "mud", "muk", "nid",
    "nik", "nsi", "oah", "obi", "oel", "örn", "ole", "oni", "oly", "phe", "pit", "rcy", "ram",
    "rdi", "rad", "red", "rel", "ric", "rge", "rka", "ron", "rnd", "rne", "rre", "rti", "sil",
    "son", "sse", "ste", "tie", "tof", "ton", "uce", "udi", "uel", "uli", "uke", "uwe", "vel",
    "vid", "vin", "wel", "win", "xei", "xel"};
constexpr std::string_view maleFour[] = {
    "abel", "akim", "asan", "atti", "dres", "eith", "elin", "ence", "ffer", "frid", "gary",
    "gene", "hane", "hard", "hein", "idel", "iete", "irin", "jona", "kita", "kola", "land",
    "lion", "levi", "luka", "mike", "mund", "muth", "nand", "naud", "neth", "niel", "nnie",
    "ntin", "nuth", "ommy", "önke", "ören", "pete", "rank", "rene", "rick", "ried", "ries",
    "rlin", "rome", "rtin", "stas", "tell", "tila", "toph", "tony", "tore", "uele"};
constexpr std::string_view maleFive[] = {"astel", "benny", "billy", "billi", "elice", "ianni",
                                         "laude", "danny", "dolin", "ormen", "ronny", "seyin",
                                         "ustel", "ustin", "vanni", "willi", "willy"};
constexpr std::string_view maleSix[] = {"iedrun", "hilipp"};

// Constant and visible here, so that the index below is computed by the compiler.
constexpr std::array<EndingGroup, groupCount> tables = {{
    {femaleOne, femaleTwo, femaleThree, femaleFour, femaleFive, femaleSix},
    {maleOne, maleTwo, maleThree, maleFour, maleFive, maleSix},
}};

constexpr std::size_t longestEnding() {
  std::size_t longest = 0;
  for (const EndingGroup& group : tables) {
    for (const EndingList list : group) {
      for (const std::string_view ending : list) longest = std::max(longest, ending.size());
    }
  }
  return longest;
}
static_assert(longestEnding() <= maxEndingBytes, "an ending is too long for the packed key");

// Calls visit(key, group) for every ending.
template <typename Visit>
constexpr void forEachEnding(Visit visit) {
  for (std::size_t group = 0; group < groupCount; ++group) {
    for (const EndingList list : tables[group]) {
      for (const std::string_view ending : list) visit(packEnding(ending), group);
    }
  }
}

constexpr std::uint64_t slotEntry(std::uint64_t key, std::size_t group) {
  return key | (std::uint64_t{group} << groupShift);
}

// Whether all endings of the bucket land in free and distinct slots with this displacement.
constexpr bool fits(const EndingIndex& index, std::size_t bucket, std::uint16_t displacement) {
  EndingIndex trial = index;
  bool free = true;
  forEachEnding([&](std::uint64_t key, std::size_t group) {
    if (bucketOf(key) != bucket) return;
    std::uint64_t& slot = trial.slots[slotOf(key, displacement)];
    free = free && slot == 0;
    slot = slotEntry(key, group);
  });
  return free;
}

// Buckets are placed fullest first, while most slots are still free. A bucket that fits with
// no displacement below the slot count makes slotOf index past the slots: a compile error.
constexpr EndingIndex buildIndex() {
  std::array<std::size_t, std::size_t{1} << bucketBits> sizes{};
  forEachEnding([&](std::uint64_t key, std::size_t /*group*/) { ++sizes[bucketOf(key)]; });
  EndingIndex index{};
  for (std::size_t size = *std::max_element(sizes.begin(), sizes.end()); size > 0; --size) {
    for (std::size_t bucket = 0; bucket < sizes.size(); ++bucket) {
      if (sizes[bucket] != size) continue;
      std::uint16_t displacement = 0;
      while (!fits(index, bucket, displacement)) ++displacement;
      index.displacements[bucket] = displacement;
      forEachEnding([&](std::uint64_t key, std::size_t group) {
        if (bucketOf(key) == bucket) index.slots[slotOf(key, displacement)] = slotEntry(key, group);
      });
    }
  }
  return index;
}

constexpr EndingIndex index = buildIndex();

constexpr bool findsEveryEnding() {
  bool found = true;
  forEachEnding([&](std::uint64_t key, std::size_t group) {
    found = found && lookupGroup(index, key) == group;
  });
  return found;
}
static_assert(findsEveryEnding(), "the index must find every ending in its own group");

}  // namespace

constinit const std::array<EndingGroup, groupCount> signals = tables;
constinit const EndingIndex endingIndex = index;

}  // namespace quorbel
