#pragma once
// Small fixed-size vectors: plain values, built from their components in
// order, copied byte for byte by the containers.

namespace zarun {

template <typename T, int N>
struct vec_t;

template <typename T>
struct vec_t<T, 2> {
  T x, y;
};

template <typename T>
struct vec_t<T, 3> {
  T x, y, z;
};

template <typename T>
struct vec_t<T, 4> {
  T x, y, z, w;
};

}  // namespace zarun
