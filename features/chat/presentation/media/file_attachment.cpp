/*
 * Shows a file of a message and lets the member download it. The constructor makes all child
 * widgets once, and build() then decides from the media item, the upload progress and the address
 * lookup which one of the status text, the retry button and the download button is visible. The
 * address found there is kept in address_ for the click on download. The result of a download goes
 * through showError(), apart from build(), so a rebuild does not wipe the message.
 */
#include "features/chat/presentation/media/file_attachment.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/media/media_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

constexpr int kIcon = 24;

QIcon iconOf(MediaIcon icon, const QColor& color) {
  // Twice the logical size, 48 by 48 pixels for a 24 unit icon, so it stays sharp on high density
  // screens.
  QPixmap pixmap(QSize(kIcon, kIcon) * 2);
  // Must be set before the painter is made: painting then uses 24 unit coordinates, and the icon
  // fills the whole pixmap.
  pixmap.setDevicePixelRatio(2);
  // A new pixmap holds undefined pixels, which would otherwise show around the icon.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintMediaIcon(painter, icon, QRectF(0, 0, kIcon, kIcon), color);
  return QIcon(pixmap);
}

class FileIconView final : public QWidget {
 public:
  explicit FileIconView(QWidget* parent) : QWidget(parent) { setFixedSize(kIcon, kIcon); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The colour is looked up at each paint rather than stored, unlike the download icon, whose
    // colour is fixed when the button is made.
    paintMediaIcon(painter, MediaIcon::file, rect(), LarkTokensContext::tokens(this).textSecondary());
  }
};

}  // namespace

FileAttachment::FileAttachment(state::ProviderContainer& container, QString mediaId,
                               std::optional<MediaItem> item, std::optional<PendingMedia> pending,
                               QWidget* parent)
    : ConsumerWidget(container, parent),
      mediaId_(std::move(mediaId)),
      item_(std::move(item)),
      pending_(std::move(pending)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* column = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceMd);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(qRound(tokens.spaceXs));
  column->addWidget(new FileIconView(this));
  name_ = new QLabel(fileName(), this);
  name_->setWordWrap(true);
  applyTextStyle(name_, theme->textTheme.bodyMedium.withColor(tokens.textPrimary));
  column->addWidget(name_);
  size_ = new QLabel(sizeText(), this);
  applyTextStyle(size_, theme->textTheme.bodySmall.withColor(tokens.textMuted));
  column->addWidget(size_);
  status_ = new QLabel(this);
  applyTextStyle(status_, theme->textTheme.bodySmall.withColor(tokens.textSecondary()));
  column->addWidget(status_);
  retry_ = new QPushButton(QStringLiteral("Retry download"), this);
  setButtonKind(retry_, ButtonKind::Text);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  download_ =
      new QPushButton(iconOf(MediaIcon::download, tokens.textPrimary), QStringLiteral("Download"), this);
  setButtonKind(download_, ButtonKind::Outlined);
  column->addWidget(download_, 0, Qt::AlignLeft);
  errorLabel_ = new QLabel(this);
  errorLabel_->setWordWrap(true);
  applyTextStyle(errorLabel_, theme->textTheme.bodySmall.withColor(tokens.accentLight));
  column->addWidget(errorLabel_);
  errorLabel_->hide();

  // Invalidating the lookup makes it run again; build() watches the same provider and so replaces
  // the retry button as the state changes.
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (item_ && item_->originalPath)
      this->container().invalidate(mediaUrlProvider(*item_->originalPath));
  });
  // address_ is empty whenever the last build found no address, and a click then does nothing.
  connect(download_, &QPushButton::clicked, this, [this] {
    if (address_)
      startDownload(QPointer<FileAttachment>(this), *address_);
  });
  // Has to come after the widgets are made, since build() uses them without null checks.
  rebuild();
}

// The name from the media item wins over the one kept with the pending upload; "File" stands in
// when neither has one.
QString FileAttachment::fileName() const {
  if (item_ && item_->fileName)
    return *item_->fileName;
  if (pending_ && pending_->fileName)
    return *pending_->fileName;
  return QStringLiteral("File");
}

QString FileAttachment::sizeText() const {
  return attachmentSizeLabel(item_ ? item_->bytes : pending_ ? pending_->bytes : 0);
}

QString FileAttachment::statusText() const {
  // isHidden() tells only whether the label itself was hidden. isVisible() would also be false
  // while a parent is not shown yet, and the answer would then be wrong.
  if (!status_->isHidden())
    return status_->text();
  return retry_->isHidden() ? download_->text() : retry_->text();
}

// Starts from nothing shown and no address, so each branch needs to show just its own widget and
// nothing of an earlier state remains.
void FileAttachment::build() {
  status_->hide();
  retry_->hide();
  download_->hide();
  address_.reset();
  if (item_ && item_->status == MediaStatus::failed) {
    status_->setText(QStringLiteral("This file could not be prepared."));
    status_->show();
    return;
  }
  // A ready item without an original path also counts as preparing, because there is nothing to
  // look up for it.
  if (!item_ || item_->status != MediaStatus::ready || !item_->originalPath) {
    std::optional<double> fraction;
    // Progress is watched only with a pending upload, so other views are not rebuilt by it. A
    // fraction of 0.42 reads "Uploading 42%"; without an entry for this media id the text is
    // "Preparing file".
    if (pending_) {
      const auto progress = watch(uploadProgressProvider);
      if (progress.data() && progress.data()->contains(mediaId_))
        fraction = progress.data()->value(mediaId_);
    }
    status_->setText(fraction ? QStringLiteral("Uploading %1%").arg(std::lround(*fraction * 100))
                              : QStringLiteral("Preparing file"));
    status_->show();
    return;
  }
  const auto address = watch(mediaUrlProvider(*item_->originalPath));
  // A failed lookup offers the retry at once, also while the container's own retries run.
  if (address.hasError() && !address.data()) {
    retry_->show();
    return;
  }
  if (address.data())
    address_ = *address.data();
  // While the lookup still runs the button is shown but disabled, and the rebuild that brings the
  // address enables it.
  download_->setEnabled(address_.has_value());
  download_->show();
}

void FileAttachment::showError(std::optional<QString> error) {
  error_ = std::move(error);
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
}

// The view is held by a QPointer and the address by value, because during the wait the widget may
// be deleted or build() may reset address_.
QCoro::Task<void> FileAttachment::startDownload(QPointer<FileAttachment> view, QString address) {
  auto downloader = view->container().read(mediaDownloaderProvider);
  // Stays false without a downloader, so that case ends in the same error text as a failed
  // download.
  bool opened = false;
  if (downloader)
    opened = co_await downloader->open(address);
  // The view may have gone during the wait, so it is checked again before use.
  if (!view)
    co_return;
  // A success passes nullopt, which clears the error of an earlier try.
  view->showError(opened ? std::nullopt
                         : std::optional(QStringLiteral("Could not download this file. Try again.")));
}

void FileAttachment::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(tokens.border, tokens.strokeThin));
  painter.setBrush(tokens.surface);
  // A pen is centred on its path, so the box is drawn half a stroke further in: with a stroke of 1
  // the inset is 0.5 and the border fills the outermost unit instead of being cut off.
  const qreal half = tokens.strokeThin / 2;
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), tokens.radiusMedium,
                          tokens.radiusMedium);
}

}  // namespace larkspan
