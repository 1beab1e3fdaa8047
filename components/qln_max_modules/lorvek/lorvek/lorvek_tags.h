// Compile-time tags and option markers of the container templates; they carry no data and
// only select container kinds and vector-instruction loops.
#pragma once

namespace lorvek {

struct true_tag {
  static constexpr bool value = true;
};
struct false_tag {
  static constexpr bool value = false;
};

// Owning containers and plain views carry this tag.
struct lorvek_tag {};
// Element loops of the container may use 16-byte vector instructions.
struct options_vec_on {};

// Options of a view: ContainerOptions<true_tag> marks a view whose loops are vectorised.
template <class VecTag>
struct ContainerOptions {
  using vectorised = VecTag;
};

}  // namespace lorvek
