/*
 * Implements the guards declared alongside: only the outermost StagingScope switches staging on,
 * and it flushes or deletes from the position it recorded, DiscardScope saves code_idx and
 * glb_declared around statDISCARD, and ErrorMarkScope brackets a construct with the line mark.
 */
#include "scope_guards.h"

#include "context.h"

namespace tessera {

StagingScope::StagingScope(Compilation& c) : c(c) {
  if (!c.staging.staging) {
    c.staging.staging_set(true);
    started_ = true;
  }
  // The start is recorded even when staging was on already, so start() gives a nested guard's
  // offset too.
  c.staging.staging_position(start_index_, start_code_idx_);
}

void StagingScope::finish() {
  if (finished_) return;
  finished_ = true;
  if (!started_ || !c.staging.staging) return;
  c.staging.staging_flush(start_index_);
  c.staging.staging_set(false);
}

StagingScope::~StagingScope() {
  if (!finished_ && started_ && c.staging.staging) {
    // Only an abort leaves a construct without finishing it: nothing of it is written.
    c.staging.staging_delete(start_index_, start_code_idx_);
    c.staging.staging_set(false);
  }
}

void DiscardScope::begin() {
  if (active_ || c.sc_status != statGENERATE) return;
  active_ = true;
  saved_code_idx_ = c.codegen.code_idx;
  saved_glb_declared_ = c.codegen.glb_declared;
  c.sc_status = statDISCARD;
}

void DiscardScope::end() {
  if (!active_) return;
  active_ = false;
  // Only statDISCARD is turned back; a status changed to something else meanwhile is kept.
  if (c.sc_status == statDISCARD) c.sc_status = statGENERATE;
  c.codegen.code_idx = saved_code_idx_;
  c.codegen.glb_declared = saved_glb_declared_;
}

ErrorMarkScope::ErrorMarkScope(Compilation& c) : c(c) {
  c.diag.set_error_state(errMARKLINE);
}

ErrorMarkScope::~ErrorMarkScope() {
  c.diag.set_error_state(errNOMARK);
}

}  // namespace tessera
