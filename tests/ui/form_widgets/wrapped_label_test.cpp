// The remembered heights of a word-wrapped label never outlive what they were measured for: after each kind
// of change the label answers as a fresh QLabel in the same state does.

#include "core/widgets/wrapped_label.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <functional>
#include <string>

namespace larkspan {
namespace {

const QString kText = QStringLiteral("Same circles, same galleries, on a bigger screen.");

struct Change {
  const char* name;
  std::function<void(QLabel&)> apply;
};

const Change kChanges[] = {
    {"longer text", [](QLabel& l) { l.setText(kText + QStringLiteral(" And a second sentence to wrap.")); }},
    {"shorter text", [](QLabel& l) { l.setText(QStringLiteral("Short")); }},
    {"bigger font",
     [](QLabel& l) {
       QFont font = l.font();
       font.setPointSizeF(font.pointSizeF() * 2);
       l.setFont(font);
     }},
    {"style sheet font", [](QLabel& l) { l.setStyleSheet(QStringLiteral("font-size: 30px;")); }},
    {"margin", [](QLabel& l) { l.setMargin(12); }},
    {"indent", [](QLabel& l) { l.setIndent(40); }},
    {"contents margins", [](QLabel& l) { l.setContentsMargins(30, 8, 30, 8); }},
    {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
    {"rich text with a break",
     [](QLabel& l) {
       l.setTextFormat(Qt::RichText);
       l.setText(QStringLiteral("One<br>two<br>three"));
     }},
};

class WrappedLabelChange : public ::testing::TestWithParam<Change> {};

TEST_P(WrappedLabelChange, MeasuresAgainAsAFreshLabelWould) {
  WrappedLabel label(kText);
  QLabel reference(kText);
  reference.setWordWrap(true);
  for (const int width : {90, 160, 400})
    ASSERT_EQ(label.heightForWidth(width), reference.heightForWidth(width)) << width;

  GetParam().apply(label);
  GetParam().apply(reference);
  for (const int width : {90, 160, 400})
    EXPECT_EQ(label.heightForWidth(width), reference.heightForWidth(width))
        << GetParam().name << " at " << width;
}

INSTANTIATE_TEST_SUITE_P(Changes, WrappedLabelChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(WrappedLabel, KeepsAnswersForMoreWidthsThanItRemembers) {
  WrappedLabel label(kText);
  QLabel reference(kText);
  reference.setWordWrap(true);
  // More widths than the label remembers, asked twice round: older ones are measured again, never mixed up.
  for (int round = 0; round < 2; ++round) {
    for (const int width : {60, 80, 100, 140, 200, 320, 60})
      EXPECT_EQ(label.heightForWidth(width), reference.heightForWidth(width)) << width;
  }
}

}  // namespace
}  // namespace larkspan
