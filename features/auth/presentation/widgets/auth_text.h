#pragma once

#include <QLabel>
#include <QString>

namespace larkspan {

struct LarkTextStyle;

// A wrapping paragraph of the auth pages in `style`.
QLabel* authParagraph(const QString& text, const LarkTextStyle& style, Qt::TextFormat format = Qt::PlainText);

// A lead with the one address in it emphasised (primary text colour, strong weight): `before` + address +
// `after`, in `style`. Announced as the plain sentence.
QLabel* authLeadWithAddress(const QString& before, const QString& address, const QString& after,
                            const LarkTextStyle& style);

}  // namespace larkspan
