/*
 * Keeps the ordered result of one query and works out how it differs from the last one. A full
 * update runs the candidates through the query and compares the outcome with documents_ by key,
 * while updateChanged patches a copy of documents_ for just the documents it is given. Both then
 * replace documents_ and synced_ and let makeSnapshot build the snapshot from these fields, or
 * return none when nothing visible moved. A full update has to come first, since updateSynced and
 * current return none until computed_ is set.
 */
#include "platform/firebase/firestore/core/view.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace fb::firestore {

namespace {

bool hasPending(const std::vector<Document>& docs) {
  return std::any_of(docs.begin(), docs.end(), [](const Document& d) { return d.hasPendingWrites(); });
}

}  // namespace

// Reads documents_ and synced_ as they are now, so callers store the new state first and pass the
// previous documents in.
ViewSnapshot View::makeSnapshot(std::vector<Document> oldDocs, std::vector<DocumentViewChange> changes,
                                bool syncChanged) const {
  ViewSnapshot s;
  s.query = query_;
  s.documents = documents_;
  s.oldDocuments = std::move(oldDocs);
  s.changes = std::move(changes);
  s.fromCache = !synced_;
  s.hasPendingWrites = hasPending(documents_);
  s.syncStateChanged = syncChanged;
  s.hasCachedResults = hasCachedResults_;
  return s;
}

std::optional<ViewSnapshot> View::update(std::vector<Document> candidates, bool synced) {
  std::vector<Document> next = query_.apply(std::move(candidates));
  if (!computed_ || (documents_.empty() && next.empty())) {
    // The first result (or nothing before and after): every document is added, no comparison needed.
    const bool first = !computed_;
    // A first result does not count as a sync change, whatever its sync state: there was no
    // earlier state to differ from.
    const bool syncChanged = computed_ && synced != synced_;
    computed_ = true;
    synced_ = synced;
    if (!first && !syncChanged)
      return std::nullopt;
    std::vector<DocumentViewChange> added;
    added.reserve(next.size());
    for (const Document& d : next)
      added.push_back({DocumentViewChange::Type::Added, d});
    documents_ = std::move(next);
    return makeSnapshot({}, std::move(added), syncChanged);
  }
  // Hashed: this runs over the whole result for every change, and ordered maps of keys cost more than the
  // rest.
  QHash<DocumentKey, const Document*> oldByKey;
  // The map points into documents_, which therefore has to stay untouched until the comparison
  // below is done.
  oldByKey.reserve(static_cast<qsizetype>(documents_.size()));
  for (const Document& d : documents_)
    oldByKey.insert(d.key(), &d);

  std::vector<DocumentViewChange> changes;
  QSet<DocumentKey> seen;
  seen.reserve(static_cast<qsizetype>(next.size()));
  // Data is compared before the pending flag, so a document where both changed is listed as
  // Modified. Example: from [a, b, c] to [b with new data, d], this loop notes Modified b and
  // Added d, the next one Removed a and Removed c, and the joined list is a, c, b, d.
  for (const Document& d : next) {
    seen.insert(d.key());
    auto it = oldByKey.constFind(d.key());
    if (it == oldByKey.constEnd()) {
      changes.push_back({DocumentViewChange::Type::Added, d});
    } else if (!(*it)->sameData(d)) {
      changes.push_back({DocumentViewChange::Type::Modified, d});
    } else if ((*it)->hasPendingWrites() != d.hasPendingWrites()) {
      changes.push_back({DocumentViewChange::Type::Metadata, d});
    }
  }
  std::vector<DocumentViewChange> removed;
  for (const Document& d : documents_) {
    if (!seen.contains(d.key()))
      removed.push_back({DocumentViewChange::Type::Removed, d});
  }
  removed.insert(removed.end(), changes.begin(), changes.end());

  const bool syncChanged = computed_ && synced != synced_;
  const bool first = !computed_;
  computed_ = true;
  synced_ = synced;
  if (!first && removed.empty() && !syncChanged) {
    documents_ = std::move(next);  // versions may have moved without any visible change
    return std::nullopt;
  }
  std::vector<Document> old = std::move(documents_);
  documents_ = std::move(next);
  return makeSnapshot(std::move(old), std::move(removed), first ? false : syncChanged);
}

std::optional<ViewSnapshot> View::updateChanged(std::vector<Document> changed, bool synced) {
  auto less = [this](const Document& a, const Document& b) { return query_.compare(a, b) < 0; };
  std::vector<Document> next = documents_;
  std::vector<DocumentViewChange> removed;
  std::vector<DocumentViewChange> changes;
  for (Document& d : changed) {
    // Each changed document is taken out and, if it still matches, put back at its sorted place,
    // since its new data may order it elsewhere. Example: in [a, b, c] a change that sorts b after
    // c gives [a, c] and then [a, c, b].
    auto old = std::find_if(next.begin(), next.end(), [&](const Document& x) { return x.key() == d.key(); });
    std::optional<Document> before;
    if (old != next.end()) {
      before = std::move(*old);
      next.erase(old);
    }
    const bool in = query_.matches(d);
    // Inserts a copy, because the branches below still compare d and then move it into the change
    // list.
    if (in)
      next.insert(std::upper_bound(next.begin(), next.end(), d, less), d);
    if (before && !in) {
      removed.push_back({DocumentViewChange::Type::Removed, std::move(*before)});
    } else if (!before && in) {
      changes.push_back({DocumentViewChange::Type::Added, std::move(d)});
    } else if (before && in && !before->sameData(d)) {
      changes.push_back({DocumentViewChange::Type::Modified, std::move(d)});
    } else if (before && in && before->hasPendingWrites() != d.hasPendingWrites()) {
      changes.push_back({DocumentViewChange::Type::Metadata, std::move(d)});
    }
  }
  // As a full update lists them: removals first, then the rest, each in query order.
  auto byDocument = [&](const DocumentViewChange& a, const DocumentViewChange& b) {
    return less(a.document, b.document);
  };
  std::sort(removed.begin(), removed.end(), byDocument);
  std::sort(changes.begin(), changes.end(), byDocument);
  removed.insert(removed.end(), std::make_move_iterator(changes.begin()),
                 std::make_move_iterator(changes.end()));

  const bool syncChanged = synced != synced_;
  synced_ = synced;
  if (removed.empty() && !syncChanged) {
    documents_ = std::move(next);  // versions may have moved without any visible change
    return std::nullopt;
  }
  std::vector<Document> old = std::move(documents_);
  documents_ = std::move(next);
  return makeSnapshot(std::move(old), std::move(removed), syncChanged);
}

// Before the first computation there is nothing to report; the first update brings its own sync
// state.
std::optional<ViewSnapshot> View::updateSynced(bool synced) {
  if (!computed_ || synced == synced_)
    return std::nullopt;
  synced_ = synced;
  // The documents did not move, so the same list serves as old and new and the change list is
  // empty.
  return makeSnapshot(documents_, {}, true);
}

// Built from documents_ rather than from a stored snapshot, so it also carries document versions
// that moved without a snapshot being handed out.
std::optional<ViewSnapshot> View::current() const {
  if (!computed_)
    return std::nullopt;
  std::vector<DocumentViewChange> changes;
  for (const Document& d : documents_)
    changes.push_back({DocumentViewChange::Type::Added, d});
  return makeSnapshot({}, std::move(changes), false);
}

}  // namespace fb::firestore
