// Reading annotations back from the model in the import PMI tests.
#pragma once

#include <string>
#include <vector>

#include "gux_ann.h"
#include "import_test_support.h"

namespace pmitest {

struct Annotation {
  GxHandle handle = nullptr;
  int type = 0;
  std::string name;
};

inline std::string Text(int (*get)(GxHandle, char**, int*, int*), GxHandle h) {
  char* text = nullptr;
  int length = 0, set = 0;
  AxFreeGuard<char> guard(&text);
  if (get(h, &text, &length, &set) != 0 || !set || !text) return {};
  return text;
}

template <typename T>
std::vector<T> List(int (*get)(GxHandle, int*, T**, int*), GxHandle h) {
  int count = 0, set = 0;
  T* items = nullptr;
  AxFreeGuard<T> guard(&items);
  std::vector<T> out;
  if (get(h, &count, &items, &set) == 0 && set && items) out.assign(items, items + count);
  return out;
}

inline GxHandle RootOccurrence(GxHandle component) {
  GxHandle root = nullptr;
  v3_GetOccTreeRootOccurrence(importtest::TreeOf(component), &root);
  return root;
}

inline std::vector<Annotation> AnnotationsOf(GxHandle component) {
  std::vector<Annotation> out;
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  if (v3_GetOccurrenceAllAttributeOfTypeInMainOwner(RootOccurrence(component), 30001, &count, &items) != 0) return out;
  for (int i = 0; i < count; ++i) {
    Annotation a;
    a.handle = items[i];
    int set = 0;
    v3_GetAnnType(a.handle, &a.type, &set);
    a.name = Text(v3_GetAnnFeatureName, a.handle);
    out.push_back(a);
  }
  return out;
}

inline const Annotation* Named(const std::vector<Annotation>& list, const std::string& name) {
  for (const Annotation& a : list)
    if (a.name == name) return &a;
  return nullptr;
}

class ImportPmiTest : public importtest::ImportTest {
 protected:
  long ImportPmi(const std::string& name) {
    options.XConvertPMI = true;
    return Import(importtest::SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/" + name);
  }
  // A variant of a fixture, written as text to a file of the scratch folder and imported with its
  // PMI: the import's result and what it said on the console.
  struct TextRun {
    long result;
    std::string log;
  };
  TextRun ImportPmiText(const test_support::ScratchDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    test_support::WriteFile(path, text);
    options.XConvertPMI = true;
    testing::internal::CaptureStdout();
    const long result = Import(path);
    return {result, testing::internal::GetCapturedStdout()};
  }
};

}  // namespace pmitest
