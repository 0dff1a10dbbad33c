// External STEP files: an assembly whose parts live in other STEP files names them by document
// entities. Each file named is read with the same driver into one part of the same model, once
// however often it is named, and the referring assembly places that part.
//
// Where a name leads: only to the folder of the file that names it, or below or beside it by
// the relative path the name spells out. A name with a root (a drive, a share, "/", a URL) is a
// place on the writer's machine: only its file name is looked for, beside the referring file.
// A file that is being read (the top file included) is not read again through a reference: the
// cycle is reported and cut. Nesting is bounded: in files, and in products over all the files
// of a chain as in one file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "AxFreeGuard.h"
#include "S2GInputLimits.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"
#include "wincompat/file.h"
#include "runtime/outfile.h"

namespace fs = std::filesystem;

namespace {

using stepkit::Instance;

// Files reading files: deeper than any product structure needs, shallow enough for the stack.
constexpr size_t kMaxExternalNesting = 32;

std::string FilePart(const std::string& text) {
  size_t cut = text.rfind('\\');
  if (cut == std::string::npos) cut = text.rfind('/');
  if (cut == std::string::npos) cut = text.rfind(':');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string ExtensionOf(const std::string& text) {
  const std::string file = FilePart(text);
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

// The same file whatever way it was named.
std::string SameFileKey(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
  return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

// The folder of the file being read now: references are taken from there.
std::string ReferringFolder(const S2GRunContext& run) {
  if (run.externalFileStack.empty()) return std::string();
  // The folder as the file was named, relative names relative: made absolute through a deep
  // current folder, a name can be longer than the system opens, and the reference is "not found".
  const fs::path given(run.externalFileStack.back());
  return given.has_parent_path() ? given.parent_path().string() : std::string("./");
}

bool IsRooted(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;  // a drive
  return name.find("://") != std::string::npos;     // a URL
}

// The text of an identifier of an external source (a select: identifier or message).
std::string SourceIdText(const Instance* source) {
  const stepkit::Value* value = source ? source->get(stepkit::attr::source_id) : nullptr;
  if (!value) return {};
  const std::string_view text = value->untyped().asString();
  return std::string(text);
}

// Swaps the per-file state of the driver with an empty one for the time of a nested read, and
// back: a nested file starts from empty entity maps, the parent goes on with its own, and no
// key into the nested design (deleted at the end) stays behind to be met by a later one.
class NestedFileState {
 public:
  explicit NestedFileState(STEP2GUX& driver) : d_(driver), units_(driver.Run().units) { Swap(); }
  ~NestedFileState() {
    Swap();
    // the components the nested file has had its PMI and views converted for stay known
    d_.PmiConvertedComponents.insert(pmiConverted_.begin(), pmiConverted_.end());
    d_.ViewConvertedComponents.insert(viewConverted_.begin(), viewConverted_.end());
    d_.Run().units = units_;
  }
  NestedFileState(const NestedFileState&) = delete;
  NestedFileState& operator=(const NestedFileState&) = delete;

 private:
  void Swap() {
    S2GModelStore& store = d_.Store;
    std::swap(componentByInstanceId_, d_.ComponentByInstanceId);
    std::swap(partShapeCache_, d_.PartShapeCache);
    std::swap(sharedShapeParts_, d_.SharedShapeParts);
    std::swap(faceByEntity_, d_.FaceByEntity);
    std::swap(usedMappedItems_, d_.UsedMappedItems);
    std::swap(keptMappedItemLayers_, d_.KeptMappedItemLayers);
    std::swap(placement_, d_.Placement);
    std::swap(datumAxisCurves_, d_.DatumAxisCurves);
    std::swap(supplementalCurveSets_, d_.SupplementalCurveSets);
    std::swap(supplementalSurfaces_, d_.SupplementalSurfaces);
    std::swap(pmiConverted_, d_.PmiConvertedComponents);
    std::swap(viewConverted_, d_.ViewConvertedComponents);
    std::swap(isolatedCurves_, d_.IsolatedCurves);
    std::swap(isolatedCurveStyleItems_, d_.IsolatedCurveStyleItems);
    std::swap(isolatedSurfaces_, d_.IsolatedSurfaces);
    std::swap(isolatedSurfaceStyleItems_, d_.IsolatedSurfaceStyleItems);
    std::swap(infiniteLines_, d_.InfiniteLines);
    elementMaps_.Swap(store);
    std::swap(associatedAnnotations_, store.AssociatedAnnotations);
    std::swap(polyLoopEdgeCache_, d_.Run().polyLoopEdgeCache);
  }

  STEP2GUX& d_;
  STEPUtil::UnitState units_;
  decltype(STEP2GUX::ComponentByInstanceId) componentByInstanceId_;
  decltype(STEP2GUX::PartShapeCache) partShapeCache_;
  decltype(STEP2GUX::SharedShapeParts) sharedShapeParts_;
  decltype(STEP2GUX::FaceByEntity) faceByEntity_;
  decltype(STEP2GUX::UsedMappedItems) usedMappedItems_;
  decltype(STEP2GUX::KeptMappedItemLayers) keptMappedItemLayers_;
  decltype(STEP2GUX::Placement) placement_;
  decltype(STEP2GUX::DatumAxisCurves) datumAxisCurves_;
  decltype(STEP2GUX::SupplementalCurveSets) supplementalCurveSets_;
  decltype(STEP2GUX::SupplementalSurfaces) supplementalSurfaces_;
  decltype(STEP2GUX::PmiConvertedComponents) pmiConverted_;
  decltype(STEP2GUX::ViewConvertedComponents) viewConverted_;
  decltype(STEP2GUX::IsolatedCurves) isolatedCurves_;
  decltype(STEP2GUX::IsolatedCurveStyleItems) isolatedCurveStyleItems_;
  decltype(STEP2GUX::IsolatedSurfaces) isolatedSurfaces_;
  decltype(STEP2GUX::IsolatedSurfaceStyleItems) isolatedSurfaceStyleItems_;
  decltype(STEP2GUX::InfiniteLines) infiniteLines_;
  S2GElementMapsApart elementMaps_;
  decltype(S2GModelStore::AssociatedAnnotations) associatedAnnotations_;
  decltype(S2GRunContext::polyLoopEdgeCache) polyLoopEdgeCache_;
};

}  // namespace

bool S2G::HasStepFileExtension(const std::string& name) {
  const std::string extension = ExtensionOf(name);
  if (extension.empty()) return false;
  for (const char* known : {".stp", ".step", ".ste", ".stpZ", ".xml", ".p28"})
    if (STEPUtil::IsSameStringNoCase(extension.c_str(), known)) return true;
  return false;
}

std::string STEP2GUX::GetExternalFileName(Entity document) {
  if (!document) return {};
  std::string name;
  const std::string id = S2GQuery::Text(document, stepkit::attr::id);
  const std::string documentName = S2GQuery::Text(document, stepkit::attr::name);
  if (S2G::HasStepFileExtension(id))
    name = id;
  else if (S2G::HasStepFileExtension(documentName))
    name = documentName;
  for (Entity user : document->design().referrers(document)) {
    if (!user->isa(stepkit::entity::external_identification_assignment)) continue;
    const std::string assigned = S2GQuery::Text(user, stepkit::attr::assigned_id);
    if (S2G::HasStepFileExtension(assigned)) return assigned;
    const std::string source = SourceIdText(user->ref(stepkit::attr::source));
    if (S2G::HasStepFileExtension(source)) return source;
  }
  return name;
}

std::string STEP2GUX::MakeExternalFilePath(const std::string& name) {
  if (name.empty() || !S2G::HasStepFileExtension(name)) return {};
  // a name that steers the path with control characters is no file name
  for (unsigned char c : name)
    if (c < 0x20) return {};
  std::string relative = IsRooted(name) ? FilePart(name) : name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.empty()) return {};
  const std::string folder = ReferringFolder(run_);
  const fs::path full = (folder.empty() ? fs::path(InputDirectory) : fs::path(folder)) / fs::path(relative);
  return full.lexically_normal().string();
}

bool STEP2GUX::LoadExternalStepFile(Entity document, GxHandle* component) {
  const std::string name = GetExternalFileName(document);

  if (name.empty()) return false;
  return ReadReferencedFile(name, component);
}

// The cycle guard and the nesting bound around one read of a referenced file.
bool STEP2GUX::ReadReferencedFile(const std::string& name, GxHandle* component) {
  // a run refused already converts no more
  if (run_.input.Refused()) return false;
  const std::string full = MakeExternalFilePath(name);
  if (full.empty()) return false;
  const std::string key = SameFileKey(full);
  for (const std::string& reading : run_.externalFileStack) {
    if (SameFileKey(reading) != key) continue;
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "External STEP file \"%s\" refers back to a file being read (a reference cycle): not read "
                     "again.",
                     name.c_str());
    return false;
  }
  if (run_.externalFileStack.size() > kMaxExternalNesting) {
    ShowMessageLineF(STEP_MSG_ERROR, 0,
                     "External STEP file \"%s\" is nested more than %zu files deep: not read.", name.c_str(),
                     kMaxExternalNesting);
    return false;
  }
  return ReadExternalStepFile(name, component);
}

bool STEP2GUX::LoadExternalPartDocument(Entity entity, GxHandle* component) {
  const stepkit::Aggregate* documents = entity ? entity->agg(stepkit::attr::documentation_ids) : nullptr;
  if (!documents || documents->empty()) return false;
  bool tried = false, made = false;
  for (Entity document : documents->refs()) {
    if (!document) continue;
    bool qualifies = (Options->ConvertInvalidElements & 2) != 0;
    Entity kind = document->ref(stepkit::attr::kind);
    if (!qualifies) {
      const std::string type = S2GQuery::Text(kind, stepkit::attr::product_data_type);
      if (!kind)
        qualifies = true;
      else if (run_.sourceCadId == 117 || run_.sourceCadId == 195)
        qualifies = STEPUtil::IsSameStringNoCase(type.c_str(), "geometry");
      else
        qualifies = !STEPUtil::IsSameStringNoCase(type.c_str(), "cad_filename");
    }
    if (!qualifies) {
      ShowMessageLineF(STEP_MSG_INFO, 0, "Skip to convert product_definition_with_associated_documents(Entity ID = %d)",
                       static_cast<int>(entity->id()));
      continue;
    }
    tried = true;
    const std::string name = GetExternalFileName(document);
    if (!name.empty() && ReadReferencedFile(name, component)) {
      made = true;
      break;
    }
    if (Options->DebugLevel > 0) ReportMessage(name.c_str(), 20002, nullptr);
  }
  if (!tried) return false;
  if (!made || ForcedFailureHook("ExternalDoc")) ReportEntityFailure(run_, nullptr, FAILURE_PART, entity, "LoadExternalPartDocument");
  return made;
}

// The file itself, or its zipped twin; empty (reported) when neither is there.
std::string STEP2GUX::ExternalFileToRead(const std::string& full, const std::string& name) {
  // the file itself, or its zipped twin
  std::string pathToRead = full;
  if (!wcIsRegularFile(pathToRead.c_str())) {
    const size_t dot = pathToRead.rfind('.');
    const size_t slash = pathToRead.rfind('/');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? pathToRead.substr(0, dot) : pathToRead;
    pathToRead = stem + ".stpZ";
    if (!wcIsRegularFile(pathToRead.c_str())) {
      ReportMessage("STEP2GUX", 20001, name.c_str());
      return std::string();
    }
  }
  return pathToRead;
}

// The top products of a nested file, read beside it; its part is left for the referring
// assembly to place.
void STEP2GUX::ConvertNestedDesign(stepkit::Design* nested, const std::string& name, const std::string& full,
                                   const std::string& key, uint32_t depthAbove, GxHandle* component) {
  CountEntityTypes(nested);
  ax_ShowMessageInStatusLog("Start of reading STEP external reference file.");
  {
    // the files the nested file names are looked for beside it
    NestedFileState state(*this);
    run_.externalFileStack.push_back(full);
    const std::string baseName = fs::path(FilePart(name)).stem().string();
    // the deepest level the file's products reach, counted apart from the rest of the run
    const uint32_t outerDeepest = run_.input.TakeDeepestProduct(run_.input.ProductDepth());
    auto measured = [&] {
      const uint32_t reached = run_.input.TakeDeepestProduct(0);
      run_.input.TakeDeepestProduct(std::max(outerDeepest, reached));
      return reached > depthAbove ? reached - depthAbove - 1 : 0;
    };
    try {
      *component = ConvertTopProducts(baseName.c_str());
    } catch (...) {
      measured();
      run_.externalFileStack.pop_back();
      throw;
    }
    ExternalFileDepths[key] = measured();
    run_.externalFileStack.pop_back();
  }
  if (*component) {
    int count = 0;
    GxHandle* trees = nullptr;
    AxFreeGuard<GxHandle> guard(&trees);
    // the part is placed only by the referring assembly
    if (v3_GetComponentAllOccTree(*component, &count, &trees) == 0 && count > 0 && trees)
      v3_DetachModelOccTree(ModelHandle, trees[0]);
  }
  if (run_.externalFileCount != 0) {
    ++run_.externalFilesRead;
    run_.fixedMainMeter = static_cast<int32_t>(run_.externalFilesRead * 76 /
                                               static_cast<uint64_t>(run_.externalFileCount) + 4);
  }
  ax_ShowMessageInStatusLog("End of reading STEP external reference file.");
}

bool STEP2GUX::ReadExternalStepFile(const std::string& name, GxHandle* component) {
  if (name.empty() || !component) return false;
  const std::string full = MakeExternalFilePath(name);
  if (full.empty()) return false;
  const std::string key = SameFileKey(full);
  // The file's products stand in for the one that refers to it: its structure is bounded
  // together with the structure above it, before the recursive conversion meets it.
  const uint32_t depthAbove = run_.input.ProductDepth() > 0 ? run_.input.ProductDepth() - 1 : 0;
  if (auto cached = ExternalFileComponents.find(key); cached != ExternalFileComponents.end()) {
    const uint32_t limit = S2G::InputLimits{}.maxProductDepth;
    if (auto depth = ExternalFileDepths.find(key); depth != ExternalFileDepths.end() && depthAbove + depth->second > limit) {
      run_.input.Refuse("The product structure nests deeper than " + std::to_string(limit) + " levels (\"" + name +
                       "\", " + std::to_string(depth->second) + " levels deep, placed again " +
                       std::to_string(depthAbove) + " levels below the top); the file is not converted");
      return false;
    }
    *component = cached->second;
    return true;
  }

  std::string pathToRead = ExternalFileToRead(full, name);
  if (pathToRead.empty()) return false;
  // the components of the nested file carry its own native file name, size and time
  run_.inputFilePath = full;
  CountInput(pathToRead);

  runtime::OutputFile scratch;
  bool fromCopy = false;
  if (Options->DirectConvert2ByteCharacter != 0) {
    // the copy is taken from the file as resolved, never from a name relative to the current folder
    const std::string temporary = S2G::MakeScratchCopy(scratch);
    if (!temporary.empty() && STEPUtil::CopyStepFile(STEPUtil::ConvertUtf8ToAnsi(pathToRead.c_str()).c_str(),
                                                     temporary.c_str(), Budget.Reads()) == 0) {
      pathToRead = temporary;
      fromCopy = true;
    } else {
      scratch.Discard();
      ax_ShowMessageInStatusLog("Fail to read copied file, so 2byte character may not be converted soundly.");
    }
  }

  stepkit::Design* parent = run_.currentDesign;
  stepkit::DesignRegistry& registry = stepkit::DesignRegistry::instance();
  stepkit::Design* nested = S2G::ReadDesign(run_, pathToRead, S2G::KitMessages(), Budget);
  bool result = false;
  if (nested) nested->buildBackRefs();
  S2G::InputLimits limits;
  limits.maxOccurrences = Budget.OccurrencesLeft();
  if (nested && !S2G::CheckProductStructure(run_.input, *nested, limits, depthAbove)) {
    registry.erase(nested);
    *component = nullptr;
  } else if (nested) {
    ConvertNestedDesign(nested, name, full, key, depthAbove, component);
    if (nested->fileChanged())
      run_.input.Refuse("External STEP file \"" + name +
                        "\" changed while it was converted (its size or times of change moved); the file is not "
                        "converted");
    const bool damaged = nested->damaged();
    registry.erase(nested);
    result = *component != nullptr && !damaged;
    if (damaged) ShowMessageLineF(STEP_MSG_ERROR, 0, "External STEP file \"%s\" changed while it was read.", name.c_str());
  } else {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "External STEP file \"%s\" could not be read: its part is left empty.",
                     name.c_str());
    *component = nullptr;
    if (v3_CreateComponent(ModelHandle, 3, component) == 0 && *component)
      v3_SetComponentName(*component, STEPUtil::DecodeStepText(name.c_str()).c_str());
  }
  ReadProgressCallback(run_, false, run_.totalEntityCount);
  registry.setCurrent(parent);
  run_.currentDesign = parent;
  if (*component) ExternalFileComponents.emplace(key, *component);
  // a debugging run keeps the copy it read
  if (fromCopy && Options->DebugLevel >= 3) scratch.Commit(nullptr);
  scratch.Discard();
  return result;
}
