// Products and assemblies: components, component representations, occurrence trees and
// the instances that place them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "AxFreeGuard.h"
#include "S2GGeometricVP.h"
#include "S2GInputLimits.h"
#include "S2GPmiConverterBase.h"
#include "S2GStepQuery.h"
#include "S2GViewConverter.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"

using S2GQuery::FirstUser;
using S2GQuery::RefOf;
using S2GQuery::Text;
using S2GQuery::UsedIn;

// Carries what is known about one placement from where it is read to SetUpInstance, which writes
// it to the kernel. Names are kept as the file spells them and are decoded there.
struct STEP2GUX::InstanceData {
  std::string Name;
  std::string UsageId;  // the usage's id, kept apart from the name so that an export writes it back
  // Has no initial value, so whoever makes an InstanceData must fill it before SetUpInstance. The
  // translation is in the length unit of the parent.
  double Transform[16];
  int32_t Display = 1;
  unsigned char Colour[144] = {};
  stepkit::Instance* MappedItem = nullptr;  // the mapped item that places it, if one does
};

namespace {

// Occurrences copied at once past which the process's memory is looked at (a system call):
// small placements, the most of them, add little.
constexpr std::uint64_t kOccurrencesPerMemoryLook = 4096;

// The cut is made on the text as the file spells it, before decoding, so the limit counts encoded
// characters.
std::string Cut260(const std::string& text) { return text.substr(0, ov::kMaxText); }

// Exactly one space counts as blank, which some files write for an unset name; longer runs of
// spaces count as a name.
bool IsBlankOrEmpty(const std::string& text) { return text.empty() || text == " "; }

// First handle of a kernel array query, or null.
template <class Query>
GxHandle FirstOf(GxHandle owner, Query query) {
  // The guard is given the address of the pointer because the query fills it later. The handle is
  // copied out on return, so it does not depend on the array.
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  if (query(owner, &count, &items) != 0 || count <= 0 || !items) return nullptr;
  return items[0];
}

void WriteProductData(GxHandle component, stepkit::Instance* product, stepkit::Instance* productDefinition,
                      stepkit::Instance* formation) {
  auto text = [](stepkit::Instance* e, const char* attr) {
    std::string raw = Text(e, attr);
    return STEPUtil::DecodeStepText(raw.c_str());
  };
  v3_SetComponentPartNumber(component, text(product, "id").c_str());
  v3_SetComponentPartName(component, text(product, "name").c_str());
  v3_SetComponentDescription(component, text(product, "description").c_str());
  v3_SetComponentPartDefinition(component, text(productDefinition, "id").c_str());
  v3_SetComponentPartRevision(component, text(formation, "id").c_str());
  v3_SetComponentPartComment(component, text(formation, "description").c_str());
}

}  // namespace

// The property is written in every case: a formation without a specified source, or with the value
// unset, gets an empty text, and a value other than made or bought becomes "Unknown".
void STEP2GUX::SetPartSource(GxHandle component, Entity formation) {
  std::string source;
  if (formation && formation->isa(stepkit::entity::product_definition_formation_with_specified_source)) {
    std::optional<std::string_view> makeOrBuy = formation->enumName(stepkit::attr::make_or_buy);
    if (makeOrBuy) source = *makeOrBuy == "made" ? "Made" : *makeOrBuy == "bought" ? "Bought" : "Unknown";
  }
  v3_SetComponentPartSource(component, source.c_str());
}

// Takes the first representation that names a main one, or failing that the second handle of the
// same query, before it looks at the next. A representation whose query fails is passed over.
GxHandle STEP2GUX::GetMainCompRep(GxHandle component) {
  if (!component) return nullptr;
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || !reps) return nullptr;
  for (int i = 0; i < count; ++i) {
    GxHandle mainRep = nullptr, other = nullptr;
    if (v3_GetCompRepMainCompRep(reps[i], &mainRep, &other) != 0) continue;
    if (mainRep) return mainRep;
    if (other) return other;
  }
  return nullptr;
}

// Uses the component's first occurrence tree. Null comes back for a null component or one without
// a tree, and LoadProductDefinition takes a null parent occurrence as the top of the model.
GxHandle STEP2GUX::GetComponentRootOccurrence(GxHandle component) {
  if (!component) return nullptr;
  GxHandle tree = FirstOf(component, v3_GetComponentAllOccTree);
  GxHandle root = nullptr;
  if (!tree || v3_GetOccTreeRootOccurrence(tree, &root) != 0) return nullptr;
  return root;
}

// The shared last step for instances made from usages, mapped items and assemblies' own shapes.
// unitFactor turns the parent's length unit into millimetres. Store learns the instance under its
// usage and relationship, so that content that refers to those can find it later.
void STEP2GUX::SetUpInstance(GxHandle instance, const InstanceData& data, double unitFactor, Entity usage,
                             Entity relationship) {
  if (!data.Name.empty()) v3_SetOccInstName(instance, STEPUtil::DecodeStepText(data.Name.c_str()).c_str());
  if (!data.UsageId.empty())
    v3_SetOccInstUsageId(instance, STEPUtil::DecodeStepText(data.UsageId.c_str()).c_str());
  double transform[16];
  // Entries 3, 7 and 11 are the translation and the only ones with a length in them, so the
  // rotation is not scaled. With a factor of 25.4 a move of 2 becomes 50.8. The scaling is done on
  // a copy, as the data belongs to the caller.
  qoxMtxCpy(4, 4, data.Transform, transform);
  transform[3] *= unitFactor;
  transform[7] *= unitFactor;
  transform[11] *= unitFactor;
  // A placement past what a double holds once in millimetres has no value to put in its place.
  if (!std::all_of(transform, transform + 16, [](double v) { return std::isfinite(v); })) {
    Entity named = usage ? usage : relationship;
    // Refusing marks the whole input: LoadProductDefinition tests for it at its start, so no
    // further product is read. The instance gets no transform and is not entered in Store.
    run_.input.Refuse("The placement of an instance" +
                     (named ? " (#" + std::to_string(named->id()) + ")" : std::string()) +
                     " is out of range in millimetres; the file is not converted");
    return;
  }
  v3_SetOccInstTransform(instance, transform);
  v3_SetOccInstDisplay(instance, data.Display);
  v3_SetOccInstColor(instance, data.Colour);
  SetInstanceLayer(instance, data.MappedItem);
  if (usage && usage->isa(stepkit::entity::next_assembly_usage_occurrence))
    Store.SetInstanceByAssemblyUsage(usage, instance);
  Store.SetInstanceByShapeRelation(relationship, instance);
  // An instance's validation values (its placed centroid) hang on the shape of its usage.
  if (usage && Options->CalcMassProperty == 2)
    if (Entity instanceShape = FirstUser(usage, stepkit::entity::product_definition_shape, stepkit::attr::definition)) {
      S2GInstanceGeometricVPSetter target(instance);
      S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
          .Convert(instanceShape, target, run_.units.lengthFactor);
    }
}

void STEP2GUX::ReleasePartBodies(GxHandle part) {
  // Healing is done whether or not the bodies are given back afterwards.
  HealPartBodies(part);  // while they are in memory
  // Annotations and groups find the elements they name through handles the driver keeps, which
  // a body given back would leave stale; a run reading PMI from files that hold none has no
  // annotation to find them.
  if (!run_.knobs.importReleasesBodies || Options->ConvertGroup || (OptionAccessor.IsConvertAnyPmi() && run_.pmiHeld)) return;
  // Nothing may read the part's geometry through the driver after this, which is why the callers
  // make this their last step.
  ax_ReleaseComponentBodies(part);
  // what the part's faces and vertices were made from leads only to released elements now
  FaceByEntity.clear();
  Store.VertexByPoint.clear();
  Store.EntityElementMap.clear();
}

// Returns 0 on success, 5 when the budget refuses, and otherwise the kernel's error.
int STEP2GUX::PlaceOccTree(GxHandle parent, GxHandle tree, Entity at, GxHandle* instance) {
  *instance = nullptr;
  std::uint64_t occurrences = 0;
  // The tree is counted before it is copied, so a placement over the budget costs no copy. If the
  // count itself fails, the placement goes ahead without being charged.
  if (v3_CountOccurrencesOfPlacement(parent, tree, Budget.OccurrencesLeft(), &occurrences) == 0 &&
      !Budget.TakeOccurrences(occurrences, at))
    return 5;
  // A result of 5 from the memory test below can come with an instance already made, so callers
  // look at the instance as well as the code. A tree of 4096 occurrences triggers that test, one
  // of 4095 does not.
  const int rc = v3_AddOccurrenceChildFromOccTree(parent, tree, instance);
  // a tree copied whole may take much at once: the memory is looked at after each such copy
  if (occurrences >= kOccurrencesPerMemoryLook && !Budget.MemoryWithinNow()) return 5;
  return rc;
}

// What one reading of a product definition gathers before it becomes an assembly or a part.
struct STEP2GUX::ProductRead {
  Entity productDefinition = nullptr;
  // Null for a product at the top of the model and for one placed by a mapped item.
  Entity usage = nullptr;
  GxHandle parentOccurrence = nullptr;
  Entity pds = nullptr;
  Entity shapeRep = nullptr;
  bool isAssembly = false;
  // Set only when a mapped item was found in shapeRep, so where it is true shapeRep and its item
  // list are not null.
  bool byMappedItems = false;
  EntityFailureKind kind = FAILURE_PART;
  Entity formation = nullptr;
  Entity product = nullptr;
  std::string name;
  // The key under which the component is kept and found again: the id of the product, or of the
  // product definition where several share a formation.
  int32_t productId = 0;
  std::string productName;
  InstanceData data;
  Entity relationship = nullptr;
};

// Sorts the product definition into assembly or part before anything is created. The shape and its
// representation may both stay null; an assembly often has no geometry of its own. It has to run
// before FindProduct, which reports its failures under the kind set here.
void STEP2GUX::FindProductShape(ProductRead& read) {
  Entity productDefinition = read.productDefinition;
  Entity& pds = read.pds;
  Entity& shapeRep = read.shapeRep;
  bool& isAssembly = read.isAssembly;
  bool& byMappedItems = read.byMappedItems;
  pds = FirstUser(productDefinition, stepkit::entity::product_definition_shape, stepkit::attr::definition);
  Entity sdr = FirstUser(pds, stepkit::entity::shape_definition_representation, stepkit::attr::definition);
  if (sdr && !sdr->isa(stepkit::entity::shape_definition_representation)) sdr = nullptr;
  shapeRep = RefOf(sdr, stepkit::attr::used_representation, stepkit::entity::shape_representation);

  // an assembly uses other products, or places them through mapped items
  Entity firstUse = FirstUser(productDefinition, stepkit::entity::product_definition_relationship,
                              stepkit::attr::relating_product_definition);
  // The first relationship decides for the product. A make_from_usage_option says what a part is
  // made from, not what it contains, so it does not make an assembly and the mapped items are
  // looked at instead.
  if (firstUse && !firstUse->isa(stepkit::entity::make_from_usage_option)) {
    isAssembly = true;
  } else if (shapeRep) {
    if (const stepkit::Aggregate* items = shapeRep->agg(stepkit::attr::items))
      for (Entity item : items->refs())
        if (item && item->isa(stepkit::entity::mapped_item)) {
          // One mapped item is enough, even beside solids. The solids are not lost:
          // LoadAssemblyContents reads them as the assembly's own shape.
          isAssembly = byMappedItems = true;
          break;
        }
  }
  read.kind = isAssembly ? FAILURE_TREE : FAILURE_PART;
}

// Runs the sorting step alone, so a caller can learn the kind without creating a component or
// using up a mapped item. The representation is returned only when its mapped items are what makes
// it an assembly.
STEP2GUX::ProductKind STEP2GUX::ReadProductKind(Entity productDefinition) {
  ProductRead read;
  read.productDefinition = productDefinition;
  FindProductShape(read);
  return {read.isAssembly, read.byMappedItems ? read.shapeRep : nullptr};
}

// Returns false, after reporting it, when the formation or the product is missing; no component
// has been made by then.
bool STEP2GUX::FindProduct(ProductRead& read) {
  Entity productDefinition = read.productDefinition;
  const EntityFailureKind kind = read.kind;
  Entity& formation = read.formation;
  Entity& product = read.product;
  std::string& name = read.name;
  formation = productDefinition->ref(stepkit::attr::formation);
  product = formation ? formation->ref(stepkit::attr::of_product) : nullptr;
  if (!formation || !product || ForcedFailureHook("Product")) {
    ReportEntityFailure(run_, nullptr, kind, productDefinition, "Related product Not Found");
    return false;
  }
  // The product's id is preferred as the component's name, and its name stands in when the id is
  // blank.
  name = Text(product, stepkit::attr::id);
  if (IsBlankOrEmpty(name)) name = Text(product, stepkit::attr::name);
  // A product is one component however often it is used; where definitions of it differ (an
  // assembly's definition naming a part's formation, say) each definition is one of its own,
  // so that neither takes the other's place.
  int32_t productId = static_cast<int32_t>(product->id());
  // With product #10, formation #11 and a single definition #12, the key is 10. If #12 and #13
  // both name formation #11, they get the keys 12 and 13 and become two components. Ids are unique
  // within a file, so the two kinds of key do not collide there.
  for (Entity f : UsedIn(product, stepkit::entity::product_definition_formation, stepkit::attr::of_product)) {
    bool shared = false;
    for (Entity other : UsedIn(f, stepkit::entity::product_definition, stepkit::attr::formation))
      shared = shared || other != productDefinition;
    if (shared) {
      productId = static_cast<int32_t>(productDefinition->id());
      break;
    }
  }
  read.productId = productId;
  read.productName = Text(product, stepkit::attr::name);
  return true;
}

// A usage takes precedence over the matrix, and the name it yields replaces instanceName. With
// neither a usage nor a matrix, the transform stays the identity, as for a product at the top.
void STEP2GUX::ReadInstanceData(ProductRead& read, const char* instanceName, const double* matrix) {
  Entity usage = read.usage;
  InstanceData& data = read.data;
  Entity& relationship = read.relationship;
  S2GQuery::Identity(data.Transform);
  if (instanceName) data.Name = Cut260(instanceName);
  if (usage) {
    // The usage's name is the instance's name, as readers show it (Open CASCADE does), and the
    // id a key unique in the file; without a name of its own (blank, or the placeholder one
    // writer puts in every usage) the id names it, else the reference designator.
    std::string usageId = Text(usage, stepkit::attr::id);
    std::string usageName = Text(usage, stepkit::attr::name);
    std::string designator =
        usage->isa(stepkit::entity::assembly_component_usage) ? Text(usage, stepkit::attr::reference_designator) : "";
    data.UsageId = Cut260(usageId);
    // A usage with the placeholder name and the id "A7" is called "A7". If its id is blank too,
    // the placeholder is used after all, and the designator serves only when the name is quite
    // empty.
    if (!IsBlankOrEmpty(usageName) && usageName != "Next assembly relationship")
      data.Name = Cut260(usageName);
    else if (!IsBlankOrEmpty(usageId))
      data.Name = Cut260(usageId);
    else if (!usageName.empty())
      data.Name = Cut260(usageName);
    else if (!designator.empty())
      data.Name = Cut260(designator);
    // Read before the style below, so a style on the relationship has the last word on the display
    // flag.
    GetInstanceTransform(usage, data.Transform, &data.Display, &data.MappedItem);
    relationship = GetUsageRepresentationRelationship(usage);
    if (relationship) GetInstanceStyle(relationship, &data.Display, data.Colour);
    ReportInstanceUserAttributes(usage);
  } else if (matrix) {
    qoxMtxCpy(4, 4, matrix, data.Transform);
    data.MappedItem = PlacingMappedItem;
  }
  // Cleared before any child is read, so that the products inside this one do not take the layer
  // of the mapped item that places it.
  PlacingMappedItem = nullptr;
}

// Without a filter nothing is rejected and nothing counted. With one, every call raises one of the
// two counters, so a product used several times may be counted several times.
bool STEP2GUX::RejectedByProductName(const std::string& name) {
  const bool hasNameFilter = Options->ConvertStepProductName[0] != '\0';
  if (!hasNameFilter) return false;
  // The filter is compared in encoded form, so the name goes through the same encoding before the
  // comparison, which ignores case.
  std::string encoded = STEPUtil::EncodeStepText(STEPUtil::ConvertUtf8ToAnsi(name.c_str()));
  const bool rejected = STEPUtil::IsDifferentStringNoCase(Options->ConvertStepProductName, encoded.c_str());
  ++(rejected ? ProductsNotNamed : ProductsNamed);
  return rejected;
}

// Returns the component with its representation and tree, either looked up or newly made. On null
// the failure has already been reported.
GxHandle STEP2GUX::OpenAssemblyComponent(const ProductRead& read, bool reused, GxHandle& representation,
                                         GxHandle& tree) {
  Entity productDefinition = read.productDefinition;
  Entity formation = read.formation;
  Entity product = read.product;
  const std::string& name = read.name;
  const int32_t productId = read.productId;
  GxHandle component = nullptr;
  if (reused) {
    // The lookup is not tested, because reused is true only when the caller has just found this
    // same key.
    component = ComponentByInstanceId.find(productId)->second;
    representation = FirstOf(component, v3_GetComponentAllCompRep);
    if (!representation) {
      ReportEntityFailure(run_, nullptr, FAILURE_TREE, product, "v3_GetComponentAllCompRep");
      return nullptr;
    }
    tree = FirstOf(component, v3_GetComponentAllOccTree);
    if (!tree) {
      ReportEntityFailure(run_, nullptr, FAILURE_TREE, product, "v3_GetComponentAllOccTree");
      return nullptr;
    }
  } else {
    // Assemblies are created as kind 2 here and in LoadMappedRepresentationAssembly; parts made
    // from a representation use kind 3.
    if (v3_CreateComponent(ModelHandle, 2, &component) != 0 || !component || ForcedFailureHook("Assembly")) {
      if (component) v3_DeleteComponent(component);
      ReportEntityFailure(run_, nullptr, FAILURE_TREE, product, "v3_CreateComponent");
      return nullptr;
    }
    if (!name.empty()) v3_SetComponentName(component, STEPUtil::DecodeStepText(name.c_str()).c_str());
    // Entered before the children are read: a product that contains itself, at whatever depth,
    // then finds its component here and is placed without its contents being read again, which
    // ends the recursion.
    ComponentByInstanceId[productId] = component;
    if (Options->XConvertSystemProperty) {
      WriteProductData(component, product, productDefinition, formation);
      SetPartSource(component, formation);
    }
    // a component left half-built would fail every later use and be written empty
    auto abandon = [&](const char* step) {
      // The key goes before the component is deleted, so the map is not left with a handle to a
      // deleted one.
      ComponentByInstanceId.erase(productId);
      v3_DeleteComponent(component);
      ReportEntityFailure(run_, nullptr, FAILURE_TREE, product, step);
      return nullptr;
    };
    if (v3_CreateComponentRepresentation(component, &representation) != 0 || !representation ||
        ForcedFailureHook("Assembly"))
      return abandon("v3_CreateCompoentRepresentation");
    if (v3_CreateComponentOccTree(component, representation, &tree) != 0 || !tree || ForcedFailureHook("Assembly"))
      return abandon("v3_CreateCompoentOccTree");
  }
  return component;
}

// Runs once per component, on its first use. Each child, mapped item and own shape has its own try
// block, so a failure in one is reported and the others are still converted.
bool STEP2GUX::LoadAssemblyContents(const ProductRead& read, GxHandle component, GxHandle tree) {
  Entity productDefinition = read.productDefinition;
  Entity shapeRep = read.shapeRep;
  const bool byMappedItems = read.byMappedItems;
  const std::string& name = read.name;
  const int32_t productId = read.productId;
  try {
    ConvertAssemblyProperties(productDefinition, component);
  } catch (const std::exception&) {
    ReportEntityFailure(run_, nullptr, FAILURE_TREE, productDefinition, "ConvertAssemblyProperties");
  }
  GxHandle root = nullptr;
  v3_GetOccTreeRootOccurrence(tree, &root);
  // Each relationship gives one instance: a child used four times comes through here four times,
  // and its component is made on the first.
  for (Entity use : UsedIn(productDefinition, stepkit::entity::product_definition_relationship,
                           stepkit::attr::relating_product_definition)) {
    Entity child = RefOf(use, stepkit::attr::related_product_definition, stepkit::entity::product_definition);
    if (!child) continue;
    try {
      // Changes run_.units to the child's units, so nothing after this loop may count on the
      // assembly's values being there.
      LoadProductDefinition(child, use, nullptr, nullptr, root);
    } catch (const std::exception&) {
      ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, child, "LoadProductDefinition");
    }
  }
  if (byMappedItems) {
    for (Entity item : shapeRep->agg(stepkit::attr::items)->refs()) {
      if (!item || !item->isa(stepkit::entity::mapped_item)) continue;
      try {
        LoadMappedItem(item, component);
      } catch (const std::exception&) {
        ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, item, "LoadMappedItem");
      }
    }
  }
  // The filter is applied after the children, so an assembly with another name still brings in
  // those that match. It leaves out its own shape, and the false result makes the caller return no
  // component.
  if (RejectedByProductName(name)) return false;

  // the assembly's own shape, split off as a part under its root
  GxHandle body = nullptr;
  try {
    // The last argument marks this as the geometry an assembly holds itself, as against a part of
    // its own.
    body = LoadPart(productDefinition, productId, name.c_str(), true);
  } catch (const std::exception&) {
    ReportMessage(name.c_str(), 20005, nullptr);
    ReportEntityFailure(run_, nullptr, FAILURE_PART, productDefinition, "LoadPart");
  }
  if (body) PlaceAssemblyOwnShape(read, root, body);
  return true;
}

// The body sits at the assembly's origin, so it gets the identity with a factor of 1. It takes the
// display flag and colour of the assembly's instance, because that styling has to reach the
// geometry to be seen.
void STEP2GUX::PlaceAssemblyOwnShape(const ProductRead& read, GxHandle root, GxHandle body) {
  Entity productDefinition = read.productDefinition;
  Entity usage = read.usage;
  const InstanceData& data = read.data;
  Entity relationship = read.relationship;
  // A failed mark is reported and the body is placed all the same.
  int rc = v3_MarkComponentSplitFromAssembly(body);
  if (rc != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Failed to ax_MarkBodySplitFromAssembly(%d)", rc);
    ax_ShowMessageString(STEP_MSG_ERROR, 0, line);
  }
  if (GxHandle bodyTree = FirstOf(body, v3_GetComponentAllOccTree)) {
    GxHandle instance = nullptr;
    if (PlaceOccTree(root, bodyTree, productDefinition, &instance) != 0)
      ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, productDefinition, "ax_AttachAssemblyInstance");
    if (instance) {
      InstanceData own;
      S2GQuery::Identity(own.Transform);
      own.Display = data.Display;
      std::memcpy(own.Colour, data.Colour, sizeof own.Colour);
      SetUpInstance(instance, own, 1.0, usage, relationship);
    }
  }
}

// The order of the units matters here: the parent's unit is restored, the instance placed with it,
// and only then are the assembly's own units read. Under a parent in inches, an assembly in
// millimetres has its own translation scaled by 25.4 and those of its children by 1.
bool STEP2GUX::LoadAssemblyDefinition(const ProductRead& read, GxHandle* result, GxHandle* owner) {
  Entity productDefinition = read.productDefinition;
  Entity usage = read.usage;
  GxHandle parentOccurrence = read.parentOccurrence;
  Entity product = read.product;
  const int32_t productId = read.productId;
  const InstanceData& data = read.data;
  Entity relationship = read.relationship;
  GxHandle representation = nullptr, tree = nullptr;
  auto known = ComponentByInstanceId.find(productId);
  if (parentOccurrence) {
    GxHandle parentTree = nullptr;
    // A sibling read earlier may have left its own unit in run_, so the parent's is fetched from
    // its tree.
    if (v3_GetOccurrenceOccTree(parentOccurrence, &parentTree) == 0 &&
        v3_GetOccTreeLengthUnit(parentTree, &run_.units.lengthFactor) == 0) {
      run_.SetModelUnit();
    }
  }
  const bool reused = known != ComponentByInstanceId.end();
  GxHandle component = OpenAssemblyComponent(read, reused, representation, tree);
  if (!component) return false;

  if (parentOccurrence) {
    GxHandle instance = nullptr;
    int rc = PlaceOccTree(parentOccurrence, tree, usage ? usage : productDefinition, &instance);
    if (rc != 0 || ForcedFailureHook("AsmInstances") || ForcedFailureHook("Instance"))
      ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, usage ? usage : productDefinition, "ax_AttachAssemblyInstance");
    if (instance) SetUpInstance(instance, data, run_.units.lengthFactor, usage, relationship);
  } else if (v3_AttachModelOccTree(ModelHandle, tree) != 0 || ForcedFailureHook("TopAssem")) {
    ReportEntityFailure(run_, nullptr, FAILURE_TREE, product, "v3_AttachModelOccTree");
  }

  // Must follow the placement above, which still needs the parent's factor.
  GetProductDefinitionUnits(productDefinition, &run_.units.lengthFactor, &run_.units.angleFactor,
                            &run_.units.pointTolerance);
  // Kept on the tree because the children fetch their parent's unit from there when they are
  // placed.
  v3_SetOccTreeLengthUnit(tree, run_.units.lengthFactor);
  run_.SetModelUnit();

  *owner = v3_CastOccTreeToElementOwner(tree);
  *result = component;
  // A component met again already has its contents, so a further use adds just an instance.
  if (!reused && !LoadAssemblyContents(read, component, tree)) {
    *result = nullptr;
    return false;
  }
  return true;
}

// The name filter comes first here, unlike for an assembly: a part has no children that could
// match, so a rejected one is not read at all.
bool STEP2GUX::LoadPartDefinition(const ProductRead& read, GxHandle* result, GxHandle* owner) {
  Entity productDefinition = read.productDefinition;
  Entity usage = read.usage;
  GxHandle parentOccurrence = read.parentOccurrence;
  Entity shapeRep = read.shapeRep;
  Entity formation = read.formation;
  Entity product = read.product;
  const std::string& name = read.name;
  const int32_t productId = read.productId;
  const InstanceData& data = read.data;
  Entity relationship = read.relationship;
  if (RejectedByProductName(name)) return false;
  GxHandle part = nullptr;
  // Asked before LoadPart, since the question is whether an earlier use had read the part. The
  // design's name is part of the key because the same id in another file means another product.
  const bool cached = PartShapeCache.count({run_.currentDesign ? run_.currentDesign->name() : std::string(),
                                            productId}) != 0;
  try {
    part = LoadPart(productDefinition, productId, name.c_str(), false);
  } catch (const std::exception&) {
    ReportMessage(name.c_str(), 20005, nullptr);
    part = nullptr;
  }
  if (!part || ForcedFailureHook("Body")) {
    ReportEntityFailure(run_, nullptr, FAILURE_PART, productDefinition, "LoadPart");
    if (shapeRep && part) Store.ComponentByShapeRepresentation[shapeRep] = part;
    *result = part;
    return false;
  }
  if (GxHandle partTree = FirstOf(part, v3_GetComponentAllOccTree)) {
    if (parentOccurrence) {
      double unit = 1.0;
      GxHandle parentTree = nullptr;
      // A parent whose unit cannot be read counts as millimetres, a factor of 1.
      if (v3_GetOccurrenceOccTree(parentOccurrence, &parentTree) != 0 ||
          v3_GetOccTreeLengthUnit(parentTree, &unit) != 0)
        unit = 1.0;
      GxHandle instance = nullptr;
      int rc = PlaceOccTree(parentOccurrence, partTree, usage ? usage : productDefinition, &instance);
      if (rc != 0 || ForcedFailureHook("BdyInstances") || ForcedFailureHook("Instance"))
        ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, usage ? usage : productDefinition, "ax_AttachAssemblyInstance");
      // Uses the parent's unit fetched above and not run_.units, which by now may hold the part's
      // own.
      if (instance) SetUpInstance(instance, data, unit, usage, relationship);
    } else {
      // A part without a parent occurrence stands at the top of the model.
      v3_AttachModelOccTree(ModelHandle, partTree);
    }
  }
  GxHandle partRep = v3_GetOccurrenceRepresentation(GetComponentRootOccurrence(part));
  // a part met again keeps the unit of its own context, not that of the last one read
  if (partRep && !cached) {
    v3_SetCompRepLengthUnit(partRep, run_.units.lengthFactor);
    run_.SetModelUnit();
  }
  if (Options->XConvertSystemProperty) {
    WriteProductData(part, product, productDefinition, formation);
    SetPartSource(part, formation);
  }
  *owner = partRep ? v3_CastCompRepToElementOwner(GetMainCompRep(part)) : nullptr;
  *result = part;
  // Comes last, after the owner has been looked up and the properties written.
  ReleasePartBodies(part);
  return true;
}

// The key is the element owner, which is the same for every use of a component, so its annotations
// are converted on the first use and a later one only logs a message.
void STEP2GUX::ConvertProductAnnotations(const ProductRead& read, GxHandle owner) {
  Entity productDefinition = read.productDefinition;
  GxHandle parentOccurrence = read.parentOccurrence;
  Entity pds = read.pds;
  const EntityFailureKind kind = read.kind;
  const std::string& name = read.name;
  const std::string& productName = read.productName;
  if (!PmiConvertedComponents.count(owner)) {
    try {
      for (Entity item : CollectAnnotations(pds)) ConvertAnnotation(item, owner);
      // Annotations gathered through associations belong to no single product. They are converted
      // at a product without a parent, except for those already linked elsewhere.
      if (!parentOccurrence) {
        for (Entity item : Store.AssociatedAnnotations)
          if (!Store.LinkedElements.count(item)) ConvertAnnotation(item, owner);
      }
      for (Entity semantic : CollectSemanticPmi(pds, parentOccurrence != nullptr))
        ConvertSemanticPmi(semantic, owner);
      S2GPmiConverterBase::ConvertStackAnnotationToVzt(Store.LinkedElements);
    } catch (const std::exception&) {
      ReportMessage(name.c_str(), 20005, nullptr);
      ReportEntityFailure(run_, nullptr, kind, productDefinition, "ConvertAnnotation");
    }
    // Entered after a failure too, so a product whose annotations failed is not tried again at its
    // next use.
    PmiConvertedComponents.insert(owner);
  } else {
    ShowMessageLineF(STEP_MSG_INFO, 3, "Annotations have been already translated and skipped. (Product : %s)",
                     productName.c_str());
  }
}

// Follows the same rule as the annotations but with a set of its own, since either conversion can
// be switched on without the other.
void STEP2GUX::ConvertProductViews(const ProductRead& read, GxHandle owner) {
  Entity shapeRep = read.shapeRep;
  const std::string& productName = read.productName;
  if (!ViewConvertedComponents.count(owner)) {
    S2GViewConverter::ConvertProductViews(*Options, Store, shapeRep, owner);
    ViewConvertedComponents.insert(owner);
  } else {
    ShowMessageLineF(STEP_MSG_INFO, 3, "Saved views have been already translated and skipped. (Product : %s)",
                     productName.c_str());
  }
}

// The entry for every product, called again by LoadAssemblyContents and LoadMappedItem for what
// lies below. It sorts the product, finds its component's key and reads the placement before it
// creates anything. A null result means nothing was made, the name was rejected or the input is
// refused; details have gone to the reporter where there are any.
GxHandle STEP2GUX::LoadProductDefinition(Entity productDefinition, Entity usage, const char* instanceName,
                                         const double* matrix, GxHandle parentOccurrence) {
  if (!productDefinition) return nullptr;
  // a refused input is not converted further; memory is looked at once per product
  if (run_.input.Refused() || !Budget.MemoryWithin()) return nullptr;
  // the depth at which a file this product refers to begins
  S2G::ProductNesting nesting(run_.input);
  // what this product alone reads is given back once it is converted
  stepkit::Design::ValueScope values(run_.currentDesign);
  // A fresh record per call, so what is read for the children cannot change what this level still
  // needs afterwards.
  ProductRead read;
  read.productDefinition = productDefinition;
  read.usage = usage;
  read.parentOccurrence = parentOccurrence;
  FindProductShape(read);
  if (!FindProduct(read)) return nullptr;
  ReadInstanceData(read, instanceName, matrix);

  GxHandle result = nullptr;
  GxHandle owner = nullptr;
  const bool loaded = read.isAssembly ? LoadAssemblyDefinition(read, &result, &owner)
                                      : LoadPartDefinition(read, &result, &owner);
  // The result is usually null here, but a part that was read and then counted as failed is still
  // handed back.
  if (!loaded) return result;
  Entity pds = read.pds;
  Entity shapeRep = read.shapeRep;

  // annotations and saved views, once per element owner
  if (owner) {
    if (pds && OptionAccessor.IsConvertAnyPmi()) ConvertProductAnnotations(read, owner);
    if (!shapeRep) return result;
    if (Options->XConvertView) ConvertProductViews(read, owner);
  }
  // Lets later steps go from a shape representation to the component made from it. A repeated use
  // writes the same entry again.
  if (shapeRep && result) Store.ComponentByShapeRepresentation[shapeRep] = result;
  return result;
}

// Decides between the two loaders below: true for a representation that places others, false for
// plain geometry and for a missing item list.
bool STEP2GUX::HoldsMappedItems(const stepkit::Instance* representation) {
  const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
  if (!items) return false;
  for (const stepkit::Instance* item : items->refs())
    if (item && item->isa(stepkit::entity::mapped_item)) return true;
  return false;
}

// A mapped representation that no product is defined by is shape of the products whose shapes
// map it: one part of its own, placed by each mapped item, so that its body is read and written
// once however many products share it. One that maps others in turn is an assembly of what they
// place, made once too: a structure of a few representations that expands to thousands of
// solids is kept as written, each level placed by its own items.
GxHandle STEP2GUX::PlaceMappedRepresentation(Entity mappedItem, Entity representation, const std::string& name,
                                             const double* matrix, GxHandle parentComponent) {
  // Without a parent occurrence there is nowhere to put an instance, so the representation is not
  // even read.
  GxHandle parent = GetComponentRootOccurrence(parentComponent);
  GxHandle part = !parent                             ? nullptr
                  : HoldsMappedItems(representation) ? LoadMappedRepresentationAssembly(representation, name)
                                                      : LoadMappedRepresentationPart(representation, name);
  GxHandle tree = part ? FirstOf(part, v3_GetComponentAllOccTree) : nullptr;
  if (!tree) return nullptr;
  double unit = 1.0;
  GxHandle parentTree = nullptr;
  // The mapped item's frames are written in the parent's unit, and a parent that gives none counts
  // as millimetres.
  if (v3_GetOccurrenceOccTree(parent, &parentTree) != 0 || v3_GetOccTreeLengthUnit(parentTree, &unit) != 0) unit = 1.0;
  GxHandle instance = nullptr;
  if (PlaceOccTree(parent, tree, mappedItem, &instance) != 0 || !instance) {
    ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, mappedItem, "ax_AttachAssemblyInstance");
    return nullptr;
  }
  InstanceData data;
  data.Name = name;
  std::memcpy(data.Transform, matrix, sizeof data.Transform);
  data.MappedItem = mappedItem;
  // There is no usage and no relationship here, so the instance has the item's name, placement and
  // layer but no entry for a usage.
  SetUpInstance(instance, data, unit, nullptr, nullptr);
  return part;
}

// Each level is made once and placed as often as it is mapped. If A maps B ten times, B maps C ten
// times and C maps a solid D ten times, three assemblies and one part stand for 1000 solids.
GxHandle STEP2GUX::LoadMappedRepresentationAssembly(Entity representation, const std::string& name) {
  if (auto known = MappedRepresentationParts.find(representation); known != MappedRepresentationParts.end())
    return known->second;
  if (run_.input.Refused() || !Budget.MemoryWithin()) return nullptr;
  S2G::ProductNesting nesting(run_.input);
  GxHandle assembly = nullptr, compRep = nullptr, tree = nullptr;
  if (v3_CreateComponent(ModelHandle, 2, &assembly) != 0 || !assembly) return nullptr;
  if (v3_CreateComponentRepresentation(assembly, &compRep) != 0 || !compRep ||
      v3_CreateComponentOccTree(assembly, compRep, &tree) != 0 || !tree) {
    v3_DeleteComponent(assembly);
    ReportEntityFailure(run_, nullptr, FAILURE_TREE, representation, "v3_CreateComponentOccTree");
    return nullptr;
  }
  // known before its items are: a representation that maps itself, at any depth, ends here
  MappedRepresentationParts[representation] = assembly;
  std::string assemblyName = S2GQuery::Text(representation, stepkit::attr::name);
  if (assemblyName.empty()) assemblyName = name;
  if (!assemblyName.empty()) v3_SetComponentName(assembly, STEPUtil::DecodeStepText(assemblyName.c_str()).c_str());
  unitsContextRead_ = nullptr;
  GetContextUnits(representation->ref(stepkit::attr::context_of_items), &run_.units.lengthFactor,
                  &run_.units.angleFactor, &run_.units.pointTolerance);
  // Kept in a local because reading the items below overwrites run_.units with the units of
  // whatever they map.
  const double lengthFactor = run_.units.lengthFactor;
  v3_SetOccTreeLengthUnit(tree, lengthFactor);
  run_.SetModelUnit();
  bool holds = false;
  for (Entity item : representation->agg(stepkit::attr::items)->refs()) {
    if (!item || !item->isa(stepkit::entity::mapped_item)) continue;
    try {
      // The call stands on the left of the || on purpose: the other way round, the first item
      // placed would keep the rest from being loaded.
      holds = LoadMappedItem(item, assembly) != nullptr || holds;
    } catch (const std::exception&) {
      ReportEntityFailure(run_, nullptr, FAILURE_INSTANCE, item, "LoadMappedItem");
    }
  }
  // what it holds beside the mapped items and its frames: a part of its own at its origin
  bool ownShape = false;
  // Frames are left out of the test, so a representation with nothing but mapped items and their
  // frames does not get an empty part.
  for (Entity item : representation->agg(stepkit::attr::items)->refs())
    ownShape = ownShape || (item && !item->isa(stepkit::entity::mapped_item) && !item->isa(stepkit::entity::placement));
  // Calls the maker directly, since LoadMappedRepresentationPart would find this representation in
  // the map and return the assembly itself.
  if (GxHandle own = ownShape ? MakeMappedRepresentationPart(representation, assemblyName) : nullptr) {
    GxHandle ownTree = FirstOf(own, v3_GetComponentAllOccTree);
    GxHandle instance = nullptr;
    if (ownTree && PlaceOccTree(GetComponentRootOccurrence(assembly), ownTree, representation, &instance) == 0 &&
        instance) {
      InstanceData data;
      data.Name = assemblyName;
      S2GQuery::Identity(data.Transform);
      SetUpInstance(instance, data, lengthFactor, nullptr, nullptr);
      holds = true;
    }
  }
  // With no item placed and no shape of its own the assembly is dropped, and null tells
  // PlaceMappedRepresentation to place nothing.
  if (!holds) {
    DropComponent(assembly);
    return nullptr;
  }
  return assembly;
}

// Only a part that was made is remembered, so a representation that yields nothing is tried again
// for the next item that maps it.
GxHandle STEP2GUX::LoadMappedRepresentationPart(Entity representation, const std::string& name) {
  if (auto known = MappedRepresentationParts.find(representation); known != MappedRepresentationParts.end())
    return known->second;
  GxHandle part = MakeMappedRepresentationPart(representation, name);
  if (part) MappedRepresentationParts[representation] = part;
  return part;
}

// Builds the part from the representation alone, with no product behind it. Returns null when the
// kernel makes no component or the conversion leaves it empty.
GxHandle STEP2GUX::MakeMappedRepresentationPart(Entity representation, const std::string& name) {
  GxHandle part = nullptr;
  if (v3_CreateComponent(ModelHandle, 3, &part) != 0 || !part) return nullptr;
  unitsContextRead_ = nullptr;
  GetContextUnits(representation->ref(stepkit::attr::context_of_items), &run_.units.lengthFactor,
                  &run_.units.angleFactor, &run_.units.pointTolerance);
  // The tolerance is given in millimetres: 0.001 in a file in inches is passed on as 0.0254.
  ApplyContextTolerance(ax_GetModel(), GetMainCompRep(part), run_.units.lengthFactor,
                        run_.units.lengthFactor * run_.units.pointTolerance);
  std::string partName = S2GQuery::Text(representation, stepkit::attr::name);
  if (partName.empty()) partName = name;
  if (!partName.empty()) v3_SetComponentName(part, STEPUtil::DecodeStepText(partName.c_str()).c_str());
  // converted as a job like a product's part, on a worker when one took it ahead
  PartShapes shapes;
  shapes.list.push_back(representation);
  bool empty = true;
  if (run_.knobs.importAtPartTurn) run_.knobs.importAtPartTurn(run_, partName.c_str());
  S2GRunContext::PartRoad road = S2GRunContext::kNotApart;
  const bool apart = PartRunsApart(nullptr, false, &road);
  if (!apart) run_.CountPartRoad(road);
  // Tries the cheapest way first: a job already converted ahead is adopted, else the part is
  // converted apart, and if neither works it is read here directly. Whichever way succeeds also
  // settles whether the part is empty.
  if (!apart || (!AdoptPartJob(representation, part, partName.c_str(), &empty) &&
                 !ConvertPartApart(shapes, part, partName.c_str(), &empty))) {
    LoadShapeRepresentation(shapes.list, nullptr, part);
    empty = IsComponentEmpty(part);
  }
  // Dropped before it is counted or given a unit, so an empty representation leaves no component
  // behind.
  if (empty) {
    DropComponent(part);
    return nullptr;
  }
  if (GxHandle partRep = v3_GetOccurrenceRepresentation(GetComponentRootOccurrence(part))) {
    v3_SetCompRepLengthUnit(partRep, run_.units.lengthFactor);
    run_.SetModelUnit();
  }
  ++run_.productsDone;
  // Placing the part later needs its occurrence tree and not its bodies, so they can be given back
  // before the first instance is made.
  ReleasePartBodies(part);
  return part;
}
