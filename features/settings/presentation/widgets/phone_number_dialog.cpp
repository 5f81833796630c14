/*
 * Builds a fixed explanatory dialog with two wrapped paragraphs and one closing button; it reads
 * no state and hands no input back to its caller.
 */
#include "features/settings/presentation/widgets/phone_number_dialog.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/screen_title.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

// The layout is created on the dialog, so the widgets added to it become the dialog's children and
// are deleted with it. That also suits a caller that keeps the dialog on the stack.
PhoneNumberDialog::PhoneNumberDialog(QWidget* parent) : QDialog(parent) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  setWindowTitle(QStringLiteral("Phone contact matching"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ScreenTitle(QStringLiteral("Phone contact matching"), text.titleLarge));
  // Captures the text theme by reference, which is fine because the lambda is called just inside
  // this constructor.
  const auto paragraph = [&text](const QString& value) {
    auto* label = new QLabel(value);
    label->setWordWrap(true);
    applyTextStyle(label, text.bodyMedium);
    return label;
  };
  column->addWidget(
      paragraph(QStringLiteral("Optional. A verified phone number is required for people to find you "
                               "using your number in their contacts. You can skip this and use email "
                               "matching instead.")));
  column->addSpacing(static_cast<int>(t.spaceMd));
  column->addWidget(paragraph(QStringLiteral("Add or remove your number in the web or mobile app.")));
  auto* done = new QPushButton(QStringLiteral("Done"));
  done->setFlat(true);
  setButtonKind(done, ButtonKind::Text);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(done, 0, Qt::AlignRight);
}

}  // namespace larkspan
