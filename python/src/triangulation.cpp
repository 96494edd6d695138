// Binding of the spherical Delaunay triangulation: owns the adjacency lists
// of one point set and answers queries in 0-based indices.
#include <string>
#include <vector>

#include "common.hpp"

namespace vexa_python {
namespace {

// The point-location routines keep their seeds in process-wide state, so no
// two calls of the family may overlap.
std::mutex &triangulation_mutex() {
  // A function-local static is initialised once, even if several threads make the first call
  // together.
  static std::mutex lock;
  return lock;
}

// Neighbours are kept as circular linked lists in arrays with 1-based indices: lend_ gives a
// node's last entry, lptr_ the entry after a given one, list_ the neighbour. Methods subtract 1 on
// the way out.
class Triangulation {
 public:
  // points: (N, 3) unit vectors.
  explicit Triangulation(py::array_t<double> points) {
    n_ = static_cast<int>(points.size() / 3);
    const double *p = checked_rows(points, n_, 3, "points", false);
    if (n_ < 3) throw std::invalid_argument("points: at least 3 points are needed");
    // A triangulation of n points has at most 3n - 6 edges, each stored as two arcs, so 6n entries
    // suffice: 4 points need 12 of 24.
    const std::size_t n = static_cast<std::size_t>(n_), arcs = 6 * n;
    x_.resize(n), y_.resize(n), z_.resize(n);
    // The routines want one array per coordinate. Since this copies, the caller's array need not
    // outlive the constructor.
    for (std::size_t k = 0; k < n; ++k)
      x_[k] = p[3 * k], y_[k] = p[3 * k + 1], z_[k] = p[3 * k + 2];
    list_.assign(arcs, 0), lptr_.assign(arcs, 0), lend_.assign(n, 0);
    std::vector<int> near(n), next(n);
    std::vector<double> dist(n);
    int ier = 0;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(triangulation_mutex());
      trmesh_(&n_, x_.data(), y_.data(), z_.data(), list_.data(), lptr_.data(), lend_.data(),
              &lnew_, near.data(), next.data(), dist.data(), &ier);
    }
    if (ier == -2)
      throw std::invalid_argument(
          "points: the first three points lie on one great circle (or all points do)");
    // A positive ier is a 1-based point number: 3 is reported as point 2.
    if (ier > 0)
      throw std::invalid_argument("points: point " + std::to_string(ier - 1) +
                                  " coincides with a later point");
    if (ier != 0) throw std::invalid_argument("points: triangulation failed");
  }

  // (T, 3) vertex indices, counterclockwise seen from outside the sphere.
  py::array_t<int> simplices() {
    // There are at most 2n - 4 triangles with nrow = 6 entries each; for n = 4 that is 4 triangles
    // and 24 integers.
    std::vector<int> ltri(6 * (2 * static_cast<std::size_t>(n_) - 4));
    int nrow = 6, nt = 0, ier = 0;
    {
      // Waiting here with the GIL held cannot deadlock: the methods that drop the GIL release this
      // lock before taking the GIL back.
      std::lock_guard<std::mutex> guard(triangulation_mutex());
      trlist_(&n_, list_.data(), lptr_.data(), lend_.data(), &nrow, &nt, ltri.data(), &ier);
    }
    if (ier != 0) throw std::runtime_error("triangle listing failed");
    py::array_t<int> out({static_cast<py::ssize_t>(nt), py::ssize_t{3}});
    auto view = out.mutable_unchecked<2>();
    // Only the first three of each triangle's six entries are vertices: t = 2, i = 1 reads
    // ltri[13].
    for (int t = 0; t < nt; ++t)
      for (int i = 0; i < 3; ++i) view(t, i) = ltri[6 * static_cast<std::size_t>(t) + i] - 1;
    return out;
  }

  // Neighbours of node i, counterclockwise.
  std::vector<int> neighbors(int i) const {
    if (i < 0 || i >= n_) throw std::out_of_range("i: no such point");
    std::vector<int> out;
    const int end = lend_[i];
    int lp = end;
    // Starting at the last entry and stepping first visits the first neighbour first and the last
    // one last, then stops.
    do {
      lp = lptr_[lp - 1];
      // The sign marks the last neighbour of a boundary node; the magnitude is the 1-based index.
      out.push_back(std::abs(list_[lp - 1]) - 1);
    } while (lp != end);
    return out;
  }

  // Index of the node nearest to the unit vector p and its arc length.
  py::tuple nearest(double px, double py_, double pz) {
    double p[3] = {px, py_, pz}, arc = 0.0;
    int found = 0;
    {
      std::lock_guard<std::mutex> guard(triangulation_mutex());
      found = nearnd_(p, &start_, &n_, x_.data(), y_.data(), z_.data(), list_.data(), lptr_.data(),
                      lend_.data(), &arc);
    }
    // The next search starts from this node. A failed search keeps the old start and returns index
    // -1.
    if (found > 0) start_ = found;
    return py::make_tuple(found - 1, arc);
  }

  // Voronoi vertices (V, 3), each node's region as vertex indices
  // (counterclockwise) and the region areas.
  py::tuple voronoi() {
    const std::size_t n = static_cast<std::size_t>(n_);
    // The covering of an open boundary adds arcs to the lists: work on copies.
    std::vector<int> list = list_, lptr = lptr_, lend = lend_;
    list.resize(12 * n), lptr.resize(12 * n);
    std::vector<int> boundary(n), listc(12 * n);
    // Passed by address along with the list copies, so lnew_ itself must stay untouched.
    int lnew = lnew_, nb = 0, na = 0, nt = 0, ier = 0;
    std::vector<double> xc(2 * n), yc(2 * n), zc(2 * n), rc(2 * n);
    std::vector<std::vector<int>> regions(n);
    std::vector<double> areas(n, 0.0);
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(triangulation_mutex());
      bnodes_(&n_, list.data(), lptr.data(), lend.data(), boundary.data(), &nb, &na, &nt);
      // Covering a boundary of nb nodes takes nb - 2 triangles, 3 for nb = 5. The minimum of 1
      // keeps the buffer non-empty when there is no boundary.
      int ncol = nb > 2 ? nb - 2 : 1;
      std::vector<int> ltri(6 * static_cast<std::size_t>(ncol));
      crlist_(&n_, &ncol, x_.data(), y_.data(), z_.data(), list.data(), lend.data(), lptr.data(),
              &lnew, ltri.data(), listc.data(), &nb, xc.data(), yc.data(), zc.data(), rc.data(),
              &ier);
      if (ier == 0) {
        // Walks each node's arcs as neighbors does. v and w are consecutive region corners, and
        // the region's area is the sum of the spherical triangles (node, v, w). Beginning with the
        // pair (last, first) closes the polygon without a special case.
        for (std::size_t k = 0; k < n; ++k) {
          double node[3] = {x_[k], y_[k], z_[k]};
          const int end = lend[k];
          int lp = end;
          do {
            const int v = listc[lp - 1] - 1;
            lp = lptr[lp - 1];
            const int w = listc[lp - 1] - 1;
            regions[k].push_back(v);
            double a[3] = {xc[v], yc[v], zc[v]}, b[3] = {xc[w], yc[w], zc[w]};
            areas[k] += areas_(node, a, b);
          } while (lp != end);
        }
      }
    }
    if (ier != 0) throw std::invalid_argument("points: degenerate triangle in the Voronoi step");
    // The buffers hold 2n places, but only those up to the highest index used are returned: a
    // highest index of 11 gives 12 rows.
    int vertices = 0;
    for (const auto &r : regions)
      for (int v : r) vertices = std::max(vertices, v + 1);
    py::array_t<double> centres({static_cast<py::ssize_t>(vertices), py::ssize_t{3}});
    auto view = centres.mutable_unchecked<2>();
    for (int v = 0; v < vertices; ++v) view(v, 0) = xc[v], view(v, 1) = yc[v], view(v, 2) = zc[v];
    return py::make_tuple(centres, regions, areas);
  }

  int size() const { return n_; }

 private:
  // trmesh_ sets lnew_, which voronoi copies for its enlarged lists; start_ is a 1-based node,
  // hence 1.
  int n_ = 0, lnew_ = 0, start_ = 1;
  std::vector<double> x_, y_, z_;
  std::vector<int> list_, lptr_, lend_;
};

}  // namespace

// Triangulation has no registered base class, so this does not depend on register_transforms
// having run.
void register_triangulation(py::module_ &m) {
  py::class_<Triangulation>(m, "Triangulation")
      .def(py::init<py::array_t<double>>())
      .def("simplices", &Triangulation::simplices)
      .def("neighbors", &Triangulation::neighbors)
      .def("nearest", &Triangulation::nearest)
      .def("voronoi", &Triangulation::voronoi)
      .def_property_readonly("size", &Triangulation::size);
}

}  // namespace vexa_python
