/*
 * Resolves a storage reference to its download address, using its app's tokens and storage
 * endpoint.
 */
#include "core/firebase/storage_download_url_native.h"

#include "core/firebase/id_token_source.h"
#include "core/firebase/windows_storage_download.h"

namespace larkspan {

QCoro::Task<QString> storageDownloadUrl(fb::storage::Reference reference) {
  // The by-value parameter lives in the coroutine frame, so this borrowed app stays valid.
  const std::shared_ptr<fb::App>& app = reference.app();
  const WindowsStorageDownload download(appIdTokenSource(app), app->endpoints().storageUrl());
  co_return co_await download.urlOf(reference.bucket(), reference.fullPath());
}

}  // namespace larkspan
