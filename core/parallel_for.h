#pragma once
// The library's parallel loop over independent items. Four other places start threads of their
// own: the study's background body-model build (ct/), the dose workers and the dose-service
// stream reader (dosecalc/), each a job that outlives its caller, and the margin engine's one
// thread per share (structures/). Index i goes to worker i mod W, so every worker takes every
// W-th item, as the long calculations deal out their planes. Each worker writes only what its
// indices own; the inputs are read-only while the loop runs. A worker never throws across the
// thread boundary: the first failure is kept and the loop answers false with its message, so the
// caller reports it once in its own name.

#include <cstddef>
#include <functional>
#include <string>

// Workers a parallel loop uses when the caller names none: the hardware's thread count (at least
// 1), or what SetWorkerCount last set (0 returns to the hardware's count).
int WorkerCount();
void SetWorkerCount(int workers);

// Runs body(i) for every i in [0, count) on `workers` threads (0 = WorkerCount(); never more
// threads than items). Answers true when every call returned normally; otherwise false, with the
// first failure's message in *error when given. The calls after a failure still run, so every
// index is visited exactly once whatever happens.
bool ParallelFor(std::size_t count, const std::function<void(std::size_t)>& body, int workers = 0,
                 std::string* error = nullptr);
