// Guards for the state a construct sets and must restore when it ends: a saved value, staged mode, the
// discarding of an unused declaration's output, and the error mark of a construct that may span lines.
#pragma once

#include "types.h"

namespace tessera {

// A guard acts once, at its end: a copy would act twice.
class NotCopyable {
 public:
  NotCopyable(const NotCopyable&) = delete;
  NotCopyable& operator=(const NotCopyable&) = delete;

 protected:
  NotCopyable() = default;
  ~NotCopyable() = default;
};

struct Compilation;

// Sets a variable for the lifetime of the guard and restores its earlier value afterwards.
template <typename T>
class ScopedValue : NotCopyable {
 public:
  ScopedValue(T& place, T value) : place_(place), saved_(place) { place_ = value; }
  explicit ScopedValue(T& place) : place_(place), saved_(place) {}
  ~ScopedValue() { place_ = saved_; }
  const T& saved() const { return saved_; }

 private:
  T& place_;
  T saved_;
};

// Switches staged mode on when it is off, and `finish` flushes what was staged from then on and switches it off
// again. When staging was on already, the enclosing construct owns it and `finish` writes nothing. A directive
// expression may switch staging off underneath (it discards the staged code): `finish` then has nothing to do.
// A guard left without `finish` (an abort unwinding through it) switches staging off without writing.
class StagingScope : NotCopyable {
 public:
  explicit StagingScope(Compilation& c);
  ~StagingScope();

  void finish();
  int start() const { return start_index_; }

 private:
  Compilation& c;
  bool started_ = false;
  bool finished_ = false;
  int start_index_ = 0;
  cell start_code_idx_ = 0;
};

// The second pass inside an unused global or function: nothing is written and non-fatal diagnostics are not
// shown. `begin` enters the state (only from statGENERATE) and saves code_idx and glb_declared; `end`, or the
// destructor, restores both and returns to statGENERATE.
class DiscardScope : NotCopyable {
 public:
  explicit DiscardScope(Compilation& c) : c(c) {}
  ~DiscardScope() { end(); }

  void begin();
  void end();
  bool active() const { return active_; }

 private:
  Compilation& c;
  bool active_ = false;
  cell saved_code_idx_ = 0;
  cell saved_glb_declared_ = 0;
};

// Marks the error range of a construct that may span lines (errMARKLINE) and clears the mark (errNOMARK) when
// the guard ends.
class ErrorMarkScope : NotCopyable {
 public:
  explicit ErrorMarkScope(Compilation& c);
  ~ErrorMarkScope();

 private:
  Compilation& c;
};

}  // namespace tessera
