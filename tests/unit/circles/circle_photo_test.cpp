// Circle photos for covers: decoded small whatever the upload's size, and every way a fetch can fail
// (status, garbage, no answer) ends as one failure that leaves the cover's tile.
#include "features/circles/data/circle_photo_download.h"
#include "tests/support/task_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QNetworkAccessManager>

namespace larkspan {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedReply;

// Encodes a plain blue image in memory, so the tests need no image files and can choose the exact
// dimensions.
QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(CirclePhoto, DecodesNoLargerThanAskedAndKeepsSmallPhotosAsTheyAre) {
  EXPECT_EQ(decodeCirclePhoto(png(1000, 500), 208).size(), QSize(208, 104));
  EXPECT_EQ(decodeCirclePhoto(png(300, 900), 208).size(), QSize(69, 208));
  // Already within the limit, so it is not enlarged.
  EXPECT_EQ(decodeCirclePhoto(png(40, 30), 208).size(), QSize(40, 30));
  EXPECT_TRUE(decodeCirclePhoto("not an image", 208).isNull());
}

TEST(CirclePhoto, AFetchThatFailsInAnyWayIsOneUnavailablePhoto) {
  LoopbackHttpServer server;
  auto network = std::make_shared<QNetworkAccessManager>();
  server.enqueue(ScriptedReply{200, "image/png", png(416, 416)});
  // 416 by 416 is halved, showing that the limit also applies to a downloaded photo.
  const QImage image = testing::run(downloadCirclePhoto(network, server.url("/photo"), 208));
  EXPECT_EQ(image.size(), QSize(208, 208));

  struct Case {
    const char* name;
    ScriptedReply reply;
  };
  const std::vector<Case> cases = {
      {"not found", ScriptedReply{404, "text/plain", "gone"}},
      {"not an image", ScriptedReply{200, "image/png", "garbage"}},
      {"no answer in time", ScriptedReply::stallReply()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops any reply a previous case left unused, so that it cannot answer this one.
    server.clearQueue();
    // The stalled reply never completes, so that case ends through the 300 ms limit passed below.
    server.enqueue(c.reply);
    EXPECT_TRUE(testing::failureOf<CirclePhotoUnavailable>(
        downloadCirclePhoto(network, server.url("/photo"), 208, std::chrono::milliseconds(300))));
  }
}

}  // namespace
}  // namespace larkspan
