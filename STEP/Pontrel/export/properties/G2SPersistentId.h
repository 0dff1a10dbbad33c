// Persistent identifiers: a name-based UUID (version 5, DNS namespace) computed from an
// identification string, written as a v5_uuid_attribute over the entities that share that
// identity, so that a downstream system recognises the same face, edge or product across
// successive exports of the same model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stepkit {
class Instance;
}
class G2SModelStore;

// Names one model element by a text that stays the same from one export of the model to the
// next. The text may be empty; it is asked for once per use and has no side effects.
class G2SIModelIdentificationStringGetter {
 public:
  virtual ~G2SIModelIdentificationStringGetter() = default;
  virtual std::string GetString() const = 0;
};

// A text given by the caller, unchanged.
class G2SFreeStringIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  explicit G2SFreeStringIdentificationGetter(std::string text) : text_(std::move(text)) {}
  std::string GetString() const override { return text_; }

 private:
  std::string text_;
};

// The version-5 UUID of a text in the DNS namespace, in lower-case 8-4-4-4-12 form. The bytes
// of the text are hashed as they are, up to the first zero byte.
std::string MakeUuidString(std::string_view text);

class G2SPersistentIdConverter {
 public:
  using Entity = stepkit::Instance*;
  explicit G2SPersistentIdConverter(const G2SIModelIdentificationStringGetter* getter) : getter_(getter) {}
  virtual ~G2SPersistentIdConverter() = default;

  // One identifier for the entity; nothing for a null entity. False when nothing was written.
  bool Convert(Entity entity);
  // One identifier shared by the distinct, non-null entities of one design. Nothing for an
  // empty set or an empty identification string: the UUID of an empty text is one fixed value,
  // which would give unrelated entities the same identity. False when nothing was written.
  bool ConvertSet(const std::vector<Entity>& entities);
  // Names the entity in its design's anchor section by the UUID of the identification string
  // (of the string with " #2", " #3", ... when that name is taken: anchor names are unique in
  // a file). Nothing for a null entity or an empty string.
  bool AddAnchor(Entity entity);

 private:
  const G2SIModelIdentificationStringGetter* getter_;
};

// One identifier over the entities, named by the getter's text made unique in the store's
// design (G2SModelStore::ClaimIdentification): a UUID names one thing per file. False when
// nothing was written (no entity, or an empty text).
bool WriteUniquePersistentId(G2SModelStore& store, const G2SIModelIdentificationStringGetter& getter,
                             const std::vector<stepkit::Instance*>& entities);
