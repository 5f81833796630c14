/*
 * Builds the pages' wrapped labels; the lead with an address is the same paragraph as rich text,
 * with the address in a styled span.
 */
#include "features/auth/presentation/widgets/auth_text.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/wrapped_label.h"

namespace larkspan {

QLabel* authParagraph(const QString& text, const LarkTextStyle& style, Qt::TextFormat format) {
  auto* label = new WrappedLabel(text);
  label->setTextFormat(format);
  applyTextStyle(label, style);
  return label;
}

QLabel* authLeadWithAddress(const QString& before, const QString& address, const QString& after,
                            const LarkTextStyle& style) {
  const LarkTokens& t = LarkTokens::builtIn();
  // The label reads this as HTML, so each text is escaped before it goes in. The address is filled
  // in by the last arg() call, so a % sign in it is never taken for a place marker.
  QLabel* label = authParagraph(QStringLiteral("%1<span style=\"color:%2; font-weight:%3\">%4</span>%5")
                                    .arg(before.toHtmlEscaped(), t.textPrimary.name())
                                    .arg(static_cast<int>(t.weightStrong))
                                    .arg(address.toHtmlEscaped(), after.toHtmlEscaped()),
                                style, Qt::RichText);
  // Made from the unescaped strings, so that no tags or entities are read out.
  label->setAccessibleName(before + address + after);
  return label;
}

}  // namespace larkspan
