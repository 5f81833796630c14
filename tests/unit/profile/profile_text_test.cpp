// The name and bio rules counted in code points, the avatar path, and the avatar address retry schedule.

#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_validation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace larkspan {
namespace {

// The length in UTF-16 units can exceed the number of repetitions: 50 emoji outside the basic
// plane make a QString of size 100.
QString repeat(const QString& piece, int times) {
  QString out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(ProfileText, DisplayNamesAreNormalisedThenCountedInCodePoints) {
  // A run of spaces, tabs, line breaks or control characters shrinks to one space, and at either
  // end it disappears. Text made of nothing else becomes empty, which validateDisplayName then
  // refuses.
  const std::pair<QString, QString> normalised[] = {
      {QString::fromUtf8("   Ada\t\tLovelace\x01"), "Ada Lovelace"},
      {QString::fromUtf8("Ada\u00a0\u2003Lovelace"), "Ada Lovelace"},  // no-break and em spaces
      {QString::fromUtf8("Ada\n\r\x7fLovelace"), "Ada Lovelace"},
      {QString::fromUtf8(" \x02\x03  "), ""},
  };
  for (const auto& [text, expected] : normalised)
    EXPECT_EQ(normaliseDisplayName(text), expected) << text.toStdString();

  const QString tooLong = "Use 50 characters or fewer.";
  const QString astral = QString::fromUtf8("\U0001F600");          // one code point, two UTF-16 units
  const QString flag = QString::fromUtf8("\U0001F1F3\U0001F1FF");  // two code points
  // Each kind of text is tried at the limit and just over it. A flag is two code points, so 25
  // flags make exactly 50 and one more letter makes 51.
  const std::pair<QString, std::optional<QString>> names[] = {
      {"", QString("Enter your name.")},  {repeat("a", 50), std::nullopt},  {repeat("a", 51), tooLong},
      {repeat(astral, 50), std::nullopt},  // 100 UTF-16 units
      {repeat(astral, 51), tooLong},      {repeat(flag, 25), std::nullopt}, {repeat(flag, 25) + "a", tooLong},
  };
  for (const auto& [name, expected] : names)
    EXPECT_EQ(validateDisplayName(name), expected) << name.size();
}

TEST(ProfileText, BiosAreTrimmedToNoneAndLimitedTo160CodePoints) {
  // A blank bio becomes none, not an empty string, and none is valid because a bio is optional.
  EXPECT_EQ(normaliseBio(QString::fromUtf8("  \u00a0 ")), std::nullopt);
  EXPECT_EQ(normaliseBio("  hi there "), "hi there");
  EXPECT_EQ(validateBio(std::nullopt), std::nullopt);
  EXPECT_EQ(validateBio(repeat("b", 160)), std::nullopt);
  EXPECT_EQ(validateBio(repeat("b", 161)), "Use 160 characters or fewer.");
  // A thumb with its skin tone counts as two code points, so 80 of them make exactly 160 and the
  // exclamation mark makes 161.
  EXPECT_EQ(validateBio(repeat(QString::fromUtf8("\U0001F44D\U0001F3FD"), 80)), std::nullopt);  // skin tone
  EXPECT_EQ(validateBio(repeat(QString::fromUtf8("\U0001F44D\U0001F3FD"), 80) + "!"),
            "Use 160 characters or fewer.");
}

TEST(ProfileText, AvatarPathsByContentType) {
  EXPECT_EQ(avatarPath("image/jpeg", "F1", "u1"), "users/u1/avatar/F1.jpg");
  EXPECT_EQ(avatarPath("image/png", "F1", "u1"), "users/u1/avatar/F1.png");
  EXPECT_EQ(avatarPath("image/webp", "F1", "u1"), "users/u1/avatar/F1.webp");
  // The type must match exactly, so the upper-case spelling is refused as well.
  for (const char* type : {"image/gif", "image/JPEG", ""})
    EXPECT_THROW(avatarPath(type, "F1", "u1"), std::invalid_argument) << type;
}

TEST(AvatarUrlRetry, TheDefaultScheduleThenEveryMinuteAndNeverForProgrammingErrors) {
  using std::chrono::milliseconds;
  const auto failure = std::make_exception_ptr(std::runtime_error("offline"));
  // The delay doubles from 200 ms: retry 4 gives 200 * 16 = 3200 and retry 5 gives 200 * 32 =
  // 6400. It is still 6400 at retry 9, and from retry 10 it is one minute.
  const std::pair<int, milliseconds> cases[] = {
      {0, milliseconds(200)},  {1, milliseconds(400)},    {4, milliseconds(3200)},   {5, milliseconds(6400)},
      {9, milliseconds(6400)}, {10, milliseconds(60000)}, {250, milliseconds(60000)}};
  for (const auto& [retry, delay] : cases)
    EXPECT_EQ(retryAvatarUrl(retry, failure), delay) << retry;
  // None means no further attempt. An invalid argument would fail the same way each time, unlike
  // the runtime error above.
  EXPECT_EQ(retryAvatarUrl(0, std::make_exception_ptr(std::invalid_argument("bug"))), std::nullopt);
}

}  // namespace
}  // namespace larkspan
