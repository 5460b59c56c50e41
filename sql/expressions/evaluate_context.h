// Shared by the evaluator's files: the state of one evaluation and the node walk.
#pragma once

#include <cstdint>

#include "sql/expressions/evaluate.h"

namespace tarnix {

struct TEvalContext {
  const std::uint8_t* Record = nullptr;
  void* Owner = nullptr;
  std::uint32_t LocaleId = 0;
  TFetchColumn Fetch = nullptr;
  const TEvaluationHooks* Hooks = nullptr;
};

void EvaluateNode(TExpToken& node, const TEvalContext& ctx);
// Function nodes (evaluate_functions.cpp).
void EvaluateFunction(TExpToken& node, const TEvalContext& ctx);

}  // namespace tarnix
