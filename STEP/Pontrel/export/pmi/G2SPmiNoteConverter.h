// A note (kind 100): its text, and its URL when it has one, become a "semantic text" property
// of the note's shape aspect, linked to the note's presentation.
#pragma once

#include <string>

#include "G2SPmiConverterBase.h"

class G2SPmiNoteConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiNoteConverter() override = default;

  std::string PmiGeometryType() override { return "note"; }
  // 0, 10 (null), 20 (not a note), 30 (no label text), 40 (text unreadable), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (no property could be made), 999.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  const char* GetPmiTypeName() const override { return "NOTE"; }
  int GetPmiKind() const override { return V3_ANN_NOTE; }
  Entity GetSemanticEntity() const override { return property_; }

 private:
  Entity property_ = nullptr;
  std::string text_;
  std::string url_;
};
