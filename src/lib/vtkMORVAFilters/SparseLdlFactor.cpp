#include "vtkMORVAFilters/SparseLdlFactor.h"

#include <Eigen/SparseCholesky>

#include <cmath>
#include <new>

#ifdef MORVA_FILTERS_WITH_CHOLMOD
#include <cholmod.h>
#include <dlfcn.h>

#include <omp.h>

#include <algorithm>
#include <mutex>
#endif

namespace morva {
namespace filters {
namespace detail {

bool SparseLdlFactor::SupernodalAvailable()
{
#ifdef MORVA_FILTERS_WITH_CHOLMOD
  return true;
#else
  return false;
#endif
}

void SparseLdlFactor::Clear()
{
  this->Size = 0;
  this->OuterIndex.clear();
  this->InnerIndex.clear();
  this->Values.clear();
  this->InverseD.clear();
  this->Position.clear();
}

bool SparseLdlFactor::Compute(const SparseMatrix& lower, Method method)
{
  this->Clear();
  if (lower.rows() != lower.cols())
  {
    return false;
  }
  try
  {
    if (method == Method::Automatic)
    {
      method = SupernodalAvailable() && lower.rows() >= kSupernodalRows ? Method::Supernodal : Method::Simplicial;
      if (method == Method::Supernodal && this->ComputeSupernodal(lower))
      {
        return true;
      }
      this->Clear(); // not positive definite for it: the simplicial one also takes indefinite matrices
      method = Method::Simplicial;
    }
    const bool ok =
      method == Method::Supernodal ? this->ComputeSupernodal(lower) : this->ComputeSimplicial(lower);
    if (!ok)
    {
      this->Clear();
    }
    return ok;
  }
  catch (const std::bad_alloc&)
  {
    this->Clear(); // the caller tells a shortage from a degenerate matrix
    throw;
  }
}

bool SparseLdlFactor::ComputeSimplicial(const SparseMatrix& lower)
{
  Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> factor(lower);
  if (factor.info() != Eigen::Success)
  {
    return false;
  }
  const int n = static_cast<int>(lower.rows());
  const auto& l = factor.matrixL().nestedExpression(); // unit lower triangle, diagonal not stored
  this->OuterIndex.assign(static_cast<std::size_t>(n) + 1, 0);
  this->InnerIndex.reserve(static_cast<std::size_t>(l.nonZeros()));
  this->Values.reserve(static_cast<std::size_t>(l.nonZeros()));
  for (int j = 0; j < n; ++j)
  {
    for (SparseMatrix::InnerIterator it(l, j); it; ++it)
    {
      this->InnerIndex.push_back(static_cast<int>(it.row()));
      this->Values.push_back(it.value());
    }
    this->OuterIndex[j + 1] = static_cast<int>(this->InnerIndex.size());
  }
  const Eigen::VectorXd d = factor.vectorD();
  this->InverseD.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
  {
    this->InverseD[j] = 1.0 / d(j);
    if (!std::isfinite(this->InverseD[j]))
    {
      return false;
    }
  }
  const int* indices = factor.permutationP().indices().data();
  this->Position.assign(indices, indices + n);
  this->Size = n;
  this->Used = Method::Simplicial;
  return true;
}

#ifdef MORVA_FILTERS_WITH_CHOLMOD
namespace {

// Holds CHOLMOD to one thread while any supernodal factorisation runs: the BLAS it calls (by
// its thread count) and its own OpenMP regions (by the active levels allowed), both given back
// after the last one. The factorisations of a surface already run side by side; threads under
// them only spin against them and against any other load: measured under load, the supernodal
// method was then up to 80x slower than with one thread. Both settings are process-wide, so other
// BLAS and OpenMP work started meanwhile runs on one thread too. OpenBLAS is asked by name at run
// time (it may not be the BLAS loaded); other BLAS libraries are left as they are.
class OneThreadForCholmod
{
public:
  OneThreadForCholmod()
  {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Shared();
    if (s.Holders++ == 0)
    {
      if (s.Set != nullptr && s.Get != nullptr)
      {
        s.SavedBlas = s.Get();
        s.Set(1);
      }
      s.SavedLevels = omp_get_max_active_levels();
      omp_set_max_active_levels(std::min(s.SavedLevels, omp_get_active_level()));
    }
  }
  ~OneThreadForCholmod()
  {
    std::lock_guard<std::mutex> lock(Mutex());
    State& s = Shared();
    if (--s.Holders == 0)
    {
      if (s.Set != nullptr && s.SavedBlas > 0)
      {
        s.Set(s.SavedBlas);
      }
      omp_set_max_active_levels(s.SavedLevels);
    }
  }
  OneThreadForCholmod(const OneThreadForCholmod&) = delete;
  OneThreadForCholmod& operator=(const OneThreadForCholmod&) = delete;

private:
  struct State
  {
    void (*Set)(int) = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    int (*Get)() = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    int Holders = 0;
    int SavedBlas = 0;
    int SavedLevels = 1;
  };
  static std::mutex& Mutex()
  {
    static std::mutex mutex;
    return mutex;
  }
  static State& Shared()
  {
    static State state;
    return state;
  }
};

// One CHOLMOD workspace per factorisation: the factorisations of a surface run side by side.
class CholmodSession
{
public:
  CholmodSession() { cholmod_start(&this->Common); }
  ~CholmodSession()
  {
    if (this->Factor != nullptr)
    {
      cholmod_free_factor(&this->Factor, &this->Common);
    }
    cholmod_finish(&this->Common);
  }
  CholmodSession(const CholmodSession&) = delete;
  CholmodSession& operator=(const CholmodSession&) = delete;

  cholmod_common Common;
  cholmod_factor* Factor = nullptr;
};

} // namespace

bool SparseLdlFactor::ComputeSupernodal(const SparseMatrix& lowerIn)
{
  SparseMatrix lower = lowerIn;
  lower.makeCompressed();
  const int n = static_cast<int>(lower.rows());
  cholmod_sparse a{};
  a.nrow = a.ncol = static_cast<std::size_t>(n);
  a.nzmax = static_cast<std::size_t>(lower.nonZeros());
  a.p = lower.outerIndexPtr();
  a.i = lower.innerIndexPtr();
  a.x = lower.valuePtr();
  a.stype = -1; // the lower triangle is stored
  a.itype = CHOLMOD_INT;
  a.xtype = CHOLMOD_REAL;
  a.dtype = CHOLMOD_DOUBLE;
  a.sorted = 1;
  a.packed = 1;

  const OneThreadForCholmod oneThread;
  CholmodSession session;
  cholmod_common& c = session.Common;
  c.print = 0; // a matrix it refuses is reported by the status, not on the console
  c.supernodal = CHOLMOD_SUPERNODAL;
  c.final_asis = 1;
  c.nmethods = 1; // AMD alone: the graph partitioning it may otherwise try costs more than it saves here
  c.method[0].ordering = CHOLMOD_AMD;
  c.postorder = 1;
  // CHOLMOD reports a shortage by its status; it is passed on as the simplicial method does.
  const auto shortOfMemory = [&c] { return c.status == CHOLMOD_OUT_OF_MEMORY; };
  session.Factor = cholmod_analyze(&a, &c);
  if (session.Factor == nullptr || c.status != CHOLMOD_OK)
  {
    return shortOfMemory() ? throw std::bad_alloc() : false;
  }
  cholmod_factor* l = session.Factor;
  if (!cholmod_factorize(&a, l, &c) || c.status != CHOLMOD_OK || l->minor < l->n)
  {
    return shortOfMemory() ? throw std::bad_alloc() : false; // or not positive definite
  }
  // Supernodal L L^T to simplicial L D L^T in packed columns, the diagonal entry first.
  if (!cholmod_change_factor(CHOLMOD_REAL, 0, 0, 1, 1, l, &c) || l->is_ll || l->is_super)
  {
    return shortOfMemory() ? throw std::bad_alloc() : false;
  }
  const int* p = static_cast<const int*>(l->p);
  const int* nz = static_cast<const int*>(l->nz);
  const int* rows = static_cast<const int*>(l->i);
  const double* x = static_cast<const double*>(l->x);
  const int* perm = static_cast<const int*>(l->Perm);
  std::size_t entries = 0;
  for (int j = 0; j < n; ++j)
  {
    entries += static_cast<std::size_t>(nz[j] > 0 ? nz[j] - 1 : 0);
  }
  this->OuterIndex.assign(static_cast<std::size_t>(n) + 1, 0);
  this->InnerIndex.reserve(entries);
  this->Values.reserve(entries);
  this->InverseD.assign(static_cast<std::size_t>(n), 0.0);
  this->Position.assign(static_cast<std::size_t>(n), 0);
  for (int j = 0; j < n; ++j)
  {
    for (int k = p[j]; k < p[j] + nz[j]; ++k)
    {
      if (rows[k] == j)
      {
        this->InverseD[j] = 1.0 / x[k];
      }
      else if (x[k] != 0.0) // relaxed supernodes carry explicit zeros
      {
        this->InnerIndex.push_back(rows[k]);
        this->Values.push_back(x[k]);
      }
    }
    this->OuterIndex[j + 1] = static_cast<int>(this->InnerIndex.size());
    if (!std::isfinite(this->InverseD[j]) || this->InverseD[j] == 0.0)
    {
      return false;
    }
    this->Position[perm[j]] = j; // perm: factor row -> point
  }
  this->Size = n;
  this->Used = Method::Supernodal;
  return true;
}
#else
bool SparseLdlFactor::ComputeSupernodal(const SparseMatrix&)
{
  return false;
}
#endif

} // namespace detail
} // namespace filters
} // namespace morva
