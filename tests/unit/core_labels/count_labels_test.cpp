/*
 * Pins the exact wording of labels made from counts: digit grouping, singular and plural, and what
 * happens to zero and negative counts. Each test walks a table of inputs and expected texts, and a
 * failure prints the inputs so that the row can be found. The two sentence-like labels are
 * expected to group their numbers in the same way as the plain one.
 */
#include "core/widgets/count_labels.h"

#include <gtest/gtest.h>

#include <limits>

namespace larkspan {
namespace {

// The lowest qint64 has no positive counterpart in the type, so negating the value before grouping
// would overflow. The sign takes no part in the grouping: -999 gets no comma.
TEST(GroupedNumber, SeparatesThousandsWithCommas) {
  struct Case {
    qint64 value;
    const char* label;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {-999, "-999"},
      {-1234, "-1,234"},
      {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(groupedNumber(c.value), QString::fromUtf8(c.label)) << c.value;
}

// A count of zero or less drops its part, so -1 and 2 give "2 videos"; with both parts gone the
// fallback text appears.
TEST(MediaCountLabel, ListsThePartsThatArePresent) {
  struct Case {
    qint64 photos;
    qint64 videos;
    const char* label;
  } cases[] = {
      {0, 0, "no photos yet"},          {0, 1, "1 video"},           {1, 0, "1 photo"},
      {2, 1, "2 photos, 1 video"},      {1, 2, "1 photo, 2 videos"}, {1200, 0, "1,200 photos"},
      {0, 1000000, "1,000,000 videos"}, {-3, 0, "no photos yet"},    {-1, 2, "2 videos"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mediaCountLabel(c.photos, c.videos), QString::fromUtf8(c.label))
        << c.photos << ", " << c.videos;
  }
}

// Unlike the media label, zero is written out here, and it takes the plural.
TEST(ArchivedHoldingsLabel, WritesBothCountsOut) {
  struct Case {
    qint64 circles;
    qint64 photos;
    const char* label;
  } cases[] = {
      {1, 1, "1 circle \u00B7 1 photo still yours"},
      {2, 0, "2 circles \u00B7 0 photos still yours"},
      {0, 1, "0 circles \u00B7 1 photo still yours"},
      {12, 4321, "12 circles \u00B7 4,321 photos still yours"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archivedHoldingsLabel(c.circles, c.photos), QString::fromUtf8(c.label))
        << c.circles << ", " << c.photos;
  }
}

}  // namespace
}  // namespace larkspan
