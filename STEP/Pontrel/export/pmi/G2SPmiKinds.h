// Which annotation kinds the export converts, by the options: the one table the converter
// factory and the header's plan share.
#pragma once

#include <vector>

#include "gux_types.h"

class G2SOptionAccessor;

struct G2SPmiKindGate {
  bool Enabled = false;   // the kind's option asks for it
  bool Semantic = false;  // its semantic part is asked for too
  bool Known = false;     // a kind the export knows
};

G2SPmiKindGate GetPmiKindGate(const G2SOptionAccessor& accessor, int kind);
// True when a converter for the kind exists in this build.
bool IsPmiKindBuilt(int kind);

// True when the kind's semantic entities stand in the file without a callout presenting them.
bool HasSemanticsWithoutCallout(int kind);

// How an annotation without graphics is written: not at all; as a callout showing its
// placeholder (graphics-less PMI asked for, from AP242 edition 2, on a reference plane); or as
// its semantic entities alone. Graphics-less annotations are written when asked for, and always
// when the import made them from semantic PMI without presentation, so a file read and written
// again keeps them.
enum class G2SNoGraphicRoad { Skip, Placeholder, SemanticOnly };
G2SNoGraphicRoad GetNoGraphicRoad(const G2SOptionAccessor& accessor, GxHandle annotation, int kind, bool semantic);

// The annotations of the component in conversion order: the completed annotations of its
// first using occurrence, each one's related annotations before it, each once.
std::vector<GxHandle> CollectComponentAnnotations(GxHandle component);

// Every assembly of the model, nested ones too.
std::vector<GxHandle> CollectModelAssemblies(GxHandle model3);

// True when some component will have an annotation converted: of a kind asked for and
// built, with graphics (or graphics-less ones asked for). Decides the header's PMI claim.
bool HasConvertiblePmi(const G2SOptionAccessor& accessor, const std::vector<GxHandle>& components);
