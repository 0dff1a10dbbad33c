#include "G2SPersistentId.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>

#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "STEPErrorReporter.h"

std::string MakeUuidString(std::string_view text) {
  // The name is the text's bytes up to its first zero byte, without terminator or re-encoding.
  const std::string_view name = text.substr(0, text.find('\0'));
  const boost::uuids::name_generator_sha1 generator(boost::uuids::ns::dns());
  // to_string gives the lower-case, hyphenated form.
  return boost::uuids::to_string(generator(name.data(), name.size()));
}

bool G2SPersistentIdConverter::Convert(Entity entity) {
  if (!entity) return false;
  return ConvertSet({entity});
}

bool G2SPersistentIdConverter::ConvertSet(const std::vector<Entity>& entities) {
  if (entities.empty() || !getter_) return false;
  const std::string identification = getter_->GetString();
  if (identification.empty()) return false;
  const std::string uuid = MakeUuidString(identification);
  stepkit::Design& design = entities.front()->design();
  const std::string type(entities.front()->typeName());
  if (entities.size() == 1)
    ShowMessageLineF(STEP_MSG_INFO, 3, "UUID has been generated. UUID (%s), Entity Type (%s), ID String (%s)",
                     uuid.c_str(), type.c_str(), identification.c_str());
  else
    ShowMessageLineF(STEP_MSG_INFO, 3,
                     "UUID has been generated. UUID (%s), Entity Type (%s), Num. of Entities with the same UUID "
                     "(%zu), ID String (%s)",
                     uuid.c_str(), type.c_str(), entities.size(), identification.c_str());

  // identified_item is the uuid_set_item member of its select: the set of the entities.
  stepkit::Value members = design.aggregate();
  for (Entity entity : entities) members.asAggregate()->push(entity);
  stepkit::Instance* attribute = design.create(stepkit::entity::v5_uuid_attribute);
  if (!attribute) return false;
  attribute->set(stepkit::attr::identifier, uuid);
  attribute->set(stepkit::attr::identified_item, design.typed("uuid_set_item", members));
  return true;
}

bool G2SPersistentIdConverter::AddAnchor(Entity entity) {
  if (!entity || !getter_) return false;
  const std::string identification = getter_->GetString();
  if (identification.empty()) return false;
  // An anchor name names one instance of the file: a text already anchored (two annotations
  // of one feature name) takes " #2", " #3", ..., in the order the entities are anchored.
  stepkit::Design& design = entity->design();
  const auto& anchors = design.anchors();
  auto used = [&](const std::string& name) {
    return std::any_of(anchors.begin(), anchors.end(), [&](const auto& anchor) { return anchor.first == name; });
  };
  std::string uuid = MakeUuidString(identification);
  for (std::size_t n = 2; used(uuid); ++n) uuid = MakeUuidString(identification + " #" + std::to_string(n));
  design.addAnchor(std::move(uuid), entity);
  return true;
}

bool WriteUniquePersistentId(G2SModelStore& store, const G2SIModelIdentificationStringGetter& getter,
                             const std::vector<stepkit::Instance*>& entities) {
  if (entities.empty()) return false;
  const G2SFreeStringIdentificationGetter unique(store.ClaimIdentification(getter.GetString()));
  return G2SPersistentIdConverter(&unique).ConvertSet(entities);
}
