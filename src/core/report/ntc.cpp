#include "report/ntc.h"

#include <cstddef>
#include <cstdio>
#include <optional>

namespace brantel {

namespace {

constexpr std::size_t kTableSize = std::tuple_size_v<NtcTable>;
constexpr int kFirstTemperature = -55;  // temperature of entry 0

}  // namespace

const NtcTable& NtcTableA() {
  static constexpr NtcTable kTable = {
      1001, 999, 998, 996, 995, 993, 991, 990, 988, 986,  // -55..-46 °C
      984,  981, 979, 977, 974, 972, 969, 966, 963, 960,  // -45..-36 °C
      957,  954, 950, 947, 943, 939, 935, 931, 926, 922,  // -35..-26 °C
      917,  912, 908, 902, 897, 892, 886, 880, 874, 868,  // -25..-16 °C
      862,  856, 849, 842, 835, 828, 821, 814, 806, 798,  // -15..-6 °C
      790,  782, 774, 766, 757, 749, 740, 731, 722, 713,  // -5..4 °C
      704,  695, 686, 676, 667, 657, 648, 638, 628, 619,  // 5..14 °C
      609,  599, 589, 580, 570, 560, 550, 541, 531, 521,  // 15..24 °C
      512,  502, 493, 483, 474, 464, 455, 446, 437, 428,  // 25..34 °C
      419,  410, 402, 393, 385, 377, 368, 360, 352, 345,  // 35..44 °C
      337,  329, 322, 315, 307, 300, 293, 287, 280, 274,  // 45..54 °C
      267,  261, 255, 249, 243, 237, 231, 226, 221, 215,  // 55..64 °C
      210,  205, 200, 195, 191, 186, 182, 177, 173, 169,  // 65..74 °C
      165,  161, 157, 153, 149, 146, 142, 139, 136, 132,  // 75..84 °C
      129,  126, 123, 120, 117, 115, 112, 109, 107, 104,  // 85..94 °C
      102,  99,  97,  95,  92,  90,  88,  86,  84,  82,   // 95..104 °C
      80,   79,  77,  75,  73,  72,  70,  68,  67,  65,   // 105..114 °C
      64,   62,  61,  60,  58,  57,  56,  55,  53,  52,   // 115..124 °C
  };
  return kTable;
}

const NtcTable& NtcTableB() {
  static constexpr NtcTable kTable = {
      4004, 3998, 3993, 3987, 3981, 3974, 3967, 3960, 3952, 3944,  // -55..-46 °C
      3936, 3927, 3918, 3908, 3899, 3888, 3877, 3866, 3854, 3842,  // -45..-36 °C
      3829, 3816, 3802, 3788, 3773, 3757, 3741, 3724, 3707, 3689,  // -35..-26 °C
      3671, 3651, 3632, 3611, 3590, 3568, 3546, 3523, 3499, 3475,  // -25..-16 °C
      3450, 3424, 3397, 3370, 3343, 3314, 3285, 3256, 3225, 3194,  // -15..-6 °C
      3163, 3131, 3098, 3065, 3031, 2997, 2962, 2927, 2891, 2855,  // -5..4 °C
      2818, 2782, 2744, 2707, 2669, 2631, 2592, 2554, 2515, 2476,  // 5..14 °C
      2437, 2398, 2359, 2320, 2281, 2242, 2203, 2164, 2125, 2086,  // 15..24 °C
      2048, 2010, 1972, 1934, 1896, 1859, 1822, 1786, 1750, 1714,  // 25..34 °C
      1678, 1643, 1609, 1575, 1541, 1508, 1475, 1443, 1411, 1380,  // 35..44 °C
      1349, 1319, 1289, 1260, 1231, 1203, 1175, 1148, 1122, 1096,  // 45..54 °C
      1070, 1045, 1020, 996,  973,  950,  927,  905,  884,  863,   // 55..64 °C
      842,  822,  802,  783,  764,  746,  728,  710,  693,  677,   // 65..74 °C
      661,  645,  629,  614,  599,  585,  571,  557,  544,  531,   // 75..84 °C
      519,  506,  494,  482,  471,  460,  449,  438,  428,  418,   // 85..94 °C
      408,  399,  389,  380,  371,  363,  354,  346,  338,  331,   // 95..104 °C
      323,  316,  308,  301,  295,  288,  282,  275,  269,  263,   // 105..114 °C
      257,  251,  246,  240,  235,  230,  225,  220,  215,  211,   // 115..124 °C
  };
  return kTable;
}

std::optional<int> NtcTemperature(std::int16_t reading, const NtcTable& table) {
  // The first and last entries are the accepted bounds; a negative reading is
  // below every entry and so falls outside them.
  const int value = reading;
  if (value > table[0] || value < table[kTableSize - 1]) return std::nullopt;
  // First bracket T[i] >= value >= T[i+1], both ends inclusive: a reading equal
  // to an inner entry T[k] stops one entry early, at i = k - 1.
  for (std::size_t i = 0; i + 1 < kTableSize; ++i) {
    if (table[i] >= value && value >= table[i + 1]) {
      return static_cast<int>(i) + kFirstTemperature;
    }
  }
  // Only reached with a table that is not strictly decreasing.
  return std::nullopt;
}

std::string NtcTemperatureText(std::int16_t reading, const NtcTable& table) {
  const std::optional<int> celsius = NtcTemperature(reading, table);
  if (!celsius) return "NO NTC\r\n";
  char text[32];
  std::snprintf(text, sizeof text, "%d°C\r\n", *celsius);
  return text;
}

}  // namespace brantel
