// The execution plan's account of a WHERE condition split by the WHERE optimizer: the
// "WHERE Clause Execution" section with its notes and one entry per cursor filter, the
// parts evaluated for each candidate row, and the "Scan Expression Execution" section.
// SELECT, UPDATE and DELETE write them alike. Plain functions; the session's thread only.
#pragma once

#include "engine/session/cursor/data_cursor.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/parse_results.h"
#include "sql/statements/plan_text.h"
#include "sql/statements/where_optimizer.h"

namespace tarnix {

// The text a part is named by in the plan.
std::string PlanExpressionText(const TExpToken& node);

// The "WHERE Clause Execution" title and the TEXTSEARCH and NOT notes the condition calls
// for.
void AddWhereClauseSection(TPlanText& plan, const TExpToken& condition);

// Each filter of where on the table's cursor with its level, coverage and cost. Requires:
// the filters have been activated on cursor (the last answer from the indexes is reported).
void AddFilterParts(TPlanText& plan, const TWherePlan& where, TDataCursor& cursor,
                    const TSourceTable& table);

// The parts left to each candidate row of the table.
void AddCandidateRowParts(TPlanText& plan, const TWherePlan& where, const TSourceTable& table);

// A part on the target of an OUTER join, evaluated for each candidate row.
void AddOuterJoinTargetPart(TPlanText& plan, const TExpToken& part, const TSourceTable& table);

// A condition over several tables, evaluated for each candidate row.
void AddScanExpressionSection(TPlanText& plan, const TExpToken& scan);

// "Join Execution": whether the filters' I/O costs count (JOINOPTIMIZECOSTS).
void AddJoinExecutionSection(TPlanText& plan, bool costs);

}  // namespace tarnix
