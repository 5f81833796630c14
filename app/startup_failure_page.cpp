#include "app/startup_failure_page.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "platform/firebase/app/exception.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

StartupFailurePage::StartupFailurePage(QString reason, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), reason_(std::move(reason)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, tokens.canvas);
  setPalette(colours);

  auto* heading = new QLabel(QString::fromUtf8(kHeading), this);
  applyTextStyle(heading, text.headlineSmall);
  heading->setAccessibleName(heading->text());
  auto* reasonLine = new QLabel(reason_, this);
  reasonLine->setWordWrap(true);
  reasonLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  applyTextStyle(reasonLine, text.bodyMedium.withColor(tokens.textMuted));
  quit_ = new QPushButton(QStringLiteral("Quit"), this);
  quit_->setAutoDefault(true);
  connect(quit_, &QPushButton::clicked, this, [quit = std::move(quit)] {
    if (quit)
      quit();
  });

  auto* column = new QVBoxLayout;
  column->setSpacing(int(tokens.spaceLg));
  column->addWidget(heading);
  column->addWidget(reasonLine);
  column->addWidget(quit_, 0, Qt::AlignLeft);
  auto* frame = new QWidget(this);
  frame->setLayout(column);
  frame->setMaximumWidth(520);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  outer->addWidget(frame, 0, Qt::AlignHCenter);
  outer->addStretch();
  quit_->setFocus();
}

QString StartupFailurePage::reasonOf(std::exception_ptr failure) {
  try {
    if (failure)
      std::rethrow_exception(failure);
  } catch (const fb::Exception& error) {
    return error.message().isEmpty() ? error.code() : error.message();
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    if (!text.isEmpty())
      return text;
  } catch (...) {
  }
  return QStringLiteral("An unexpected error stopped the start.");
}

}  // namespace larkspan
