// Header analysis: the schema check while reading, and after the read the originating CAD
// system, the seam policy, the loop-type trust and the legacy text encoding.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PontrelSettings.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/schema.h"
#include "stepkit/stepkit.h"
#include "wincompat/module.h"

namespace {

struct SchemaRow {
  const char* pattern;
  int ap;
  int edition;
  int kind;  // 0: leave the kind as it is
  bool firstOnly;  // acts only while no schema kind is known yet
};

const SchemaRow kSchemaRows[] = {
    {"CONFIG_CONTROL_DESIGN", 203, 0, 1, true},
    {"GEOMETRIC_VALIDATION_PROPERTIES_MIM", 203, 0, 1, true},
    {"SHAPE_APPEARANCE_LAYER_MIM", 203, 0, 1, true},
    // the long form some writers name config_control_design by, with its colour and layer,
    // validation property and assembly extensions
    {"CCD_CLA_GVP_AST", 203, 0, 1, true},
    {"CONFIGURATION_CONTROL_3D_DESIGN_MIM_LF", 203, 2, 2, true},
    {"AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM", 203, 2, 2, true},
    {"AUTOMOTIVE_DESIGN", 214, 0, 3, false},
    {"MERGED_203_214_SCHEMA", 214, 0, 0, false},
    {"STEP_MERGED_CAD_SCHEMA", 214, 0, 0, false},
    {"STEP_MERGED_AP_SCHEMA", 214, 0, 0, false},
    {"PDM_SCHEMA", 214, 0, 0, false},
    {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM", 242, 0, 4, false},
};

struct CadRow {
  const char* text;
  int32_t id;
};

const CadRow kOriginatingSystems[] = {
    {"CATIA V4", 101}, {"CATIA SOLUTIONS V4", 101}, {"CATIA V5", 117}, {"CATIA Version 5-6", 117},
    {"DASSAULT SYSTEMES CATIA V6", 195}, {"3DEXPERIENCE Platform3DEXPERIENCE", 195}, {"Autodesk", 142},
    {"Mechanical Desktop", 141}, {"PRO/ENGINEER", 104}, {"CREO PARAMETRIC", 104}, {"PTC", 104},
    {"I-DEAS", 103}, {"UNIX", 103}, {"EDS", 105}, {"UNIGRAPHICS", 105}, {"UGS", 105}, {"SIEMENS", 105},
    {"OneSpace", 112}, {"CoCreate", 112}, {"Creo Elements/Direct", 112}, {"ACIS", 102}, {"ST-ACIS", 102},
    {"SolidWorks", 109}, {"CADCEUS", 121}, {"CADmeister", 167}, {"ESPRi", 167}, {"FEMAP", 135},
    {"Spatial", 133}, {"QYV", 164}, {"Parasolid", 115},
};

const char* const kNoSeamDefault[] = {
    "CATIA V4", "CATIA SOLUTIONS V4", "CATIA V5", "DASSAULT SYSTEMES CATIA V6", "3DEXPERIENCE",
    "Autodesk", "PRO/ENGINEER", "PTC", "I-DEAS", "UNIX", "CADDS", "PSstep_Caselib", "CADmeister",
    "ESPRi", "Orvane",
};

const char* const kForceSeamDefault[] = {
    "Autodesk", "EDS", "UNIGRAPHICS", "UGS", "SIEMENS", "ACIS", "ST-ACIS", "MicroStation", "Cimatron",
    "VISI", "Kubotek", "Alibre", "HiCAD", "SolidWorks", "step.cde", "conformance", "Original NAFEMS",
    "Bexmarn", "UMCP-STEP/Bridge", "Open CASCADE", "pySTEP", "Mastercam", "Mechanical Desktop", "QYV",
    "Solid Edge", "jt_step translator", "Parasolid STEP Translator", "XStep", "PSStep",
    "Spatial InterOp 3D",
};

const char* const kLoopTypeTrusted[] = {
    "CATIA V4", "CATIA SOLUTIONS V4", "CATIA V5", "DASSAULT SYSTEMES CATIA V6", "PRO/ENGINEER", "PTC",
    "EDS", "UNIGRAPHICS", "UGS", "SIEMENS", "Orvane", "QYV",
};

bool BeginsWith(const std::string& field, const std::string& entry) {
  return STEPUtil::IsSameStringNNoCase(field.c_str(), entry.c_str(), entry.size());
}

bool EitherBeginsWith(const std::string& system, const std::string& preprocessor, const std::string& entry) {
  return BeginsWith(system, entry) || BeginsWith(preprocessor, entry);
}

int32_t ReadListFile(const char* fileName, const char* const* defaults, size_t defaultCount,
                     std::vector<std::string>& list) {
  std::ifstream in(GetProgramDirFilePath(fileName));
  if (in.is_open()) {
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      list.push_back(line);
    }
  } else {
    list.assign(defaults, defaults + defaultCount);
  }
  return static_cast<int32_t>(list.size());
}

// Autodesk Inventor releases before 10 leave seams to the kernel.
bool IsOldInventor(const std::string& system) {
  long version = 0;
  return std::sscanf(system.c_str(), "Autodesk Inventor %ld", &version) == 1 && version < 10;
}

}  // namespace

int32_t SchemaCheckCallback(S2GRunContext& run, stepkit::Design& design, const std::vector<std::string>& schemaNames) {
  (void)design;
  if (schemaNames.empty()) return 2013;
  const std::string& first = schemaNames.front();
  if (run.schemaString == "STEP ") {
    for (size_t i = 0; i < schemaNames.size(); ++i) {
      if (i) run.schemaString += ",";
      run.schemaString += schemaNames[i];
    }
    // The neutral file's components name the system that made them with it.
    PontrelSettings::NativeCadSystemText() = run.schemaString;
  }
  std::string note = "Schema string in header \"" + first + "\"";
  ReportMessage("Reading", 1, note.c_str());

  const SchemaRow* match = nullptr;
  for (const SchemaRow& row : kSchemaRows) {
    if (STEPUtil::IsSameStringNNoCase(first.c_str(), row.pattern, std::strlen(row.pattern))) {
      match = &row;
      break;
    }
  }
  if (match) {
    // the model's source version is the top file's, whatever the files it references say
    const bool topFile = run.externalFileStack.size() <= 1;
    if (topFile && (!match->firstOnly || run.headerSchemaKind == 0)) {
      ax_SetModelOrgFileVer(ax_GetModel(), match->ap, match->edition, 0, 0);
      if (match->kind != 0) run.headerSchemaKind = match->kind;
    }
  } else {
    std::string cut = first.substr(0, ov::kMaxText);
    ReportMessage("DetermineSchemaType", 101, cut.c_str());
    GxHandle model3 = nullptr;
    v3_GetModel(ax_GetModel(), &model3);
    LogError(model3, 1, 0, nullptr, "Unsupported Application Protocol in input STEP file");
  }
  // one merged dictionary serves every supported protocol
  if (stepkit::Schema::merged().entityCount() == 0) {
    ReportMessage("DetermineSchemaType", 102, nullptr);
    GxHandle model3 = nullptr;
    v3_GetModel(ax_GetModel(), &model3);
    LogError(model3, 2, 0, nullptr, "Cannot find any schema file");
    return 2013;
  }
  return 0;
}

std::string GetProgramDirFilePath(const char* fileName) {
  std::string dir = wcProgramDirectory();
  return dir + "/" + (fileName ? fileName : "");
}

int32_t ReadNoSeamImprintCadList(std::vector<std::string>& list) {
  return ReadListFile("NoSeamImprintCAD.txt", kNoSeamDefault, std::size(kNoSeamDefault), list);
}

int32_t ReadForceSeamImprintCadList(std::vector<std::string>& list) {
  return ReadListFile("ForceSeamImprintCAD.txt", kForceSeamDefault, std::size(kForceSeamDefault), list);
}

bool IsUnnamedAp242KitHeader(int32_t schemaKind, const std::string& originatingSystem,
                             const std::string& preprocessor) {
  return schemaKind == 4 && originatingSystem.empty() && preprocessor == "ST-DEVELOPER v16.7";
}

long ParseSolidWorksVersion(const char* text) {
  long version = 0;
  if (!text || std::sscanf(text, "SolidWorks %ld", &version) != 1) return 0;
  return version;
}

void STEP2GUX::AnalyseStepHeader() {
  stepkit::Design* design = run_.currentDesign;
  if (!design) return;
  const stepkit::Header& header = design->header();
  if (!header.hasDescription || !header.hasName) return;
  const std::string preprocessor = header.preprocessorVersion;
  const std::string system = header.originatingSystem;
  ReportMessage("Originating Preprocessor", 1, preprocessor.c_str());
  ReportMessage("Originating System", 1, system.c_str());

  for (const CadRow& row : kOriginatingSystems) {
    if (EitherBeginsWith(system, preprocessor, row.text)) {
      run_.sourceCadId = row.id;
      break;
    }
  }
  const bool unnamedKit = IsUnnamedAp242KitHeader(run_.headerSchemaKind, system, preprocessor);
  if (unnamedKit) run_.sourceCadId = 105;

  std::vector<std::string> noSeam, forceSeam;
  ReadNoSeamImprintCadList(noSeam);
  ReadForceSeamImprintCadList(forceSeam);

  const int32_t createSeam = Options ? Options->CreateSeam : 1;
  if (createSeam == 0) {
    SeamMode = 0;
  } else if (createSeam == 2) {
    SeamMode = 2;
  } else {
    bool noSeamMatch = false;
    for (const std::string& entry : noSeam) {
      if (!EitherBeginsWith(system, preprocessor, entry)) continue;
      if (STEPUtil::IsSameStringN(entry.c_str(), "Autodesk", 8) && !IsOldInventor(system)) continue;
      noSeamMatch = true;
      break;
    }
    if (unnamedKit) {
      SeamMode = 2;
    } else if (noSeamMatch) {
      SeamMode = 0;
    } else {
      bool force = false;
      for (const std::string& entry : forceSeam)
        if (EitherBeginsWith(system, preprocessor, entry)) {
          force = true;
          break;
        }
      SeamMode = force ? 2 : 1;
    }
  }

  const int32_t checkLoop = Options ? Options->CheckLoopType : 1;
  if (checkLoop == 0) {
    LoopTypeCheck = false;
  } else if (checkLoop == 2) {
    LoopTypeCheck = true;
  } else {
    bool trusted = false;
    for (const char* entry : kLoopTypeTrusted)
      if (EitherBeginsWith(system, preprocessor, entry)) {
        trusted = true;
        break;
      }
    LoopTypeCheck = !trusted;
  }

  if (PontrelSettings::TextEncoding() == -1) {
    const bool sjis = run_.sourceCadId == 109 && preprocessor.size() >= 6 &&
                      preprocessor.find("SwSTEP") != std::string::npos &&
                      ParseSolidWorksVersion(system.c_str()) < 2022 &&
                      (Options ? Options->DirectConvert2ByteCharacter : 0) == 0;
    PontrelSettings::SetTextEncoding(sjis ? 2 : 0);
    if (sjis)
      ShowMessageLine(STEP_MSG_INFO, 0, "Automatically switched to SJIS encoding from the STEP header information.");
  }

  Store.PreprocessorVersion = preprocessor;
  Store.OriginatingSystem = system;
}
