// String escapes, real formatting and format names.
#include <cmath>
#include <cstring>
#include <random>

#include "test_util.h"

using namespace stepkit;

// The same text twice, as written between Part 21 quotes and as UTF-8. DecodeEscapes goes from
// escaped to utf8, EncodeEscapes the other way, so a row of one table need not fit the other:
// \X\E9 decodes to é, yet éé encodes as \X2\00E900E9\X0\.
struct DecodeCase {
  const char* escaped;
  const char* utf8;
};

TEST(Strings, DecodeEscapes) {
  const DecodeCase cases[] = {
      {"plain", "plain"},
      {"it''s", "it's"},
      {"back\\\\slash", "back\\slash"},
      {"\\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\", "\xC3\xA9t\xC3\xA9"},              // été
      {"\\X2\\65E5672C\\X0\\", "\xE6\x97\xA5\xE6\x9C\xAC"},                    // 日本
      {"\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80"},                            // surrogate pair
      {"\\X4\\0001F600\\X0\\", "\xF0\x9F\x98\x80"},
      {"\\X\\E9", "\xC3\xA9"},
      {"\\S\\i", "\xC3\xA9"},                                                  // 'i'|0x80 = é
      {"\\PA\\\\S\\i", "\xC3\xA9"},
      {"line\nbreak\r\n", "linebreak"},                                        // CR/LF ignored
      {"\xE9\x82", "\xC3\xA9\xC2\x82"},                                        // raw 8-bit: Latin-1
      {"C:\\temp", "C:\\temp"},                                                // lone backslash kept
  };
  for (const auto& c : cases) EXPECT_EQ(decodeString(c.escaped), c.utf8) << c.escaped;
}

TEST(Strings, EncodeEscapes) {
  const DecodeCase cases[] = {
      {"it''s", "it's"},
      {"a\\\\b", "a\\b"},
      {"\\X2\\00E900E9\\X0\\x", "\xC3\xA9\xC3\xA9x"},
      {"\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80"},
      {"\\X\\0A", "\n"},
      {"\\X2\\00E9\\X0\\", "\\X2\\00E9\\X0\\"},  // already encoded by the caller: kept
  };
  for (const auto& c : cases) EXPECT_EQ(encodeString(c.utf8), c.escaped) << c.escaped;
}

TEST(Strings, EncodeDecodeRoundTrip) {
  std::mt19937 rng(7);
  // No piece holds X, S or P, so no string here can spell an escape. encodeString keeps text that
  // is already encoded, and decoding would then not give the input back.
  const char* pieces[] = {"a", "'", "\\", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", " ", "\t", "Z"};
  for (int n = 0; n < 500; ++n) {
    std::string s;
    // Takes 0 to 11 pieces, so the empty string can occur; the 9 must match the length of pieces.
    for (int k = int(rng() % 12); k > 0; --k) s += pieces[rng() % 9];
    EXPECT_EQ(decodeString(encodeString(s)), s);
  }
}

TEST(Reals, ShortestPart21Form) {
  // The rows fit the shorter of plain and exponent form: 1e-5 gives 1.E-5, not 0.00001, while
  // 123456789012345683968. stays plain, being no longer than 1.2345678901234568E+20.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.0, "0."},     {1.0, "1."},           {-2.5, "-2.5"},       {100.0, "100."},
               {1e-5, "1.E-5"}, {1.5e20, "1.5E+20"},   {0.1, "0.1"},         {25.4, "25.4"},
               {1e300, "1.E+300"}, {0.017453292519943295, "0.017453292519943295"},
               {-0.0, "-0."},   {5e-324, "5.E-324"},   {-1.7976931348623157e308, "-1.7976931348623157E+308"},
               {1e21, "1.E+21"}, {123456789012345680000.0, "123456789012345683968."}, {-3e-7, "-3.E-7"},
               {2.5e-10, "2.5E-10"}};
  // Compared as text, which tells -0. from 0.; as numbers the two are equal.
  for (auto& c : cases) EXPECT_EQ(formatReal(c.v), c.text);
}

TEST(Reals, ReadBackToTheSameDouble) {
  std::mt19937_64 rng(11);
  std::string data;
  std::vector<double> want;
  for (int i = 0; i < 2000; ++i) {
    // Random bits reach all exponents, subnormals too. Infinities and NaN are skipped, so want can
    // hold fewer than 2000 values.
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    want.push_back(v);
  }
  data = "#1=CARTESIAN_POINT('',(";
  for (size_t i = 0; i < want.size(); ++i) data += (i ? "," : "") + formatReal(want[i]);
  data += "));";
  CollectMessages msgs;
  auto d = test::parse(test::wrap(data), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  auto got = d->byId(1)->agg("coordinates")->reals();
  // Must stop the test on a mismatch, since the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << formatReal(want[i]);
}

TEST(Formats, Names) {
  EXPECT_EQ(formatFromName("STEP"), Format::Part21);
  EXPECT_EQ(formatFromName("p21"), Format::Part21);
  EXPECT_EQ(formatFromName("step-zip"), Format::Part21Zip);
  EXPECT_EQ(formatFromName("P21-ZIP"), Format::Part21Zip);
  EXPECT_EQ(formatFromName("p28"), Format::Part28);
  EXPECT_EQ(formatFromName("p28-raw"), Format::Part28Raw);
  for (auto n : {"rosebin", "binary", "rose"}) EXPECT_EQ(formatFromName(n), Format::Part21Zip) << n;
  // One digit away from known names, so a near match must not be accepted.
  EXPECT_FALSE(formatFromName("p22"));
}
