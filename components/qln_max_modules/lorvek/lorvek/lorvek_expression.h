// Element-wise expression templates: Expr nodes over element functions (vec_plus,
// vec_multiply, vec_pow, vec_conj, vec_horzcat, vec_vertcat, ...) with a rows x columns shape,
// read element by element in storage order; evaluated only when assigned to a container.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_error.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace lorvek {
namespace Expression {

// Marker base of everything that can stand in an expression: containers, views, index
// ranges and expression nodes. It also brings the operators below into argument lookup.
struct ExprBase {};

template <class E>
struct is_expr : std::is_base_of<ExprBase, std::decay_t<E>> {};

template <class T>
struct is_scalar_value : std::integral_constant<bool, std::is_arithmetic<T>::value || is_cplx<T>::value> {};

// Operands are held by value when they are cheap views or nodes, by reference otherwise.
template <class E>
using holder_t = std::conditional_t<E::lorvek_by_value, const E, const E&>;

// A number inside an expression: shape 1 x 1, every index reads the value (broadcast).
template <class T>
struct Scalar : ExprBase {
  using value_type = T;
  static constexpr bool lorvek_by_value = true;
  static constexpr bool lorvek_scalar = true;
  T v;
  explicit Scalar(T x) : v(x) {}
  int rows() const { return 1; }
  int cols() const { return 1; }
  int size() const { return 1; }
  T operator[](int) const { return v; }
};

template <class E, class = void>
struct is_scalar_node : std::false_type {};
template <class E>
struct is_scalar_node<E, std::enable_if_t<E::lorvek_scalar>> : std::true_type {};

// Turns a number into a Scalar node and leaves expressions as they are.
template <class A, bool = is_expr<A>::value>
struct as_expr {
  using type = A;
  static const A& wrap(const A& a) { return a; }
};
template <class A>
struct as_expr<A, false> {
  using type = Scalar<A>;
  static Scalar<A> wrap(const A& a) { return Scalar<A>(a); }
};
template <class A>
using as_expr_t = typename as_expr<A>::type;

template <class E>
using value_t = typename E::value_type;

// Operand shapes taken when a node is built, so that evaluating it into one of its own
// operands (which may be resized first) still reads the operands as they were.
struct OperandShape {
  int aSize = 0;
  int aRows = 0;
  int bRows = 0;
};

// Element-wise binary function: the shape is that of the operand that is not a scalar
// node; two non-scalar operands must have the same element count.
template <class Derived>
struct elementwise_binary {
  template <class A, class B>
  static void check(const A& a, const B& b) {
    if (!is_scalar_node<A>::value && !is_scalar_node<B>::value && a.size() != b.size()) {
      LorvekError(Derived::mismatch_text());
    }
  }
  template <class A, class B>
  static int rows(const A& a, const B& b) {
    return is_scalar_node<A>::value ? b.rows() : a.rows();
  }
  template <class A, class B>
  static int cols(const A& a, const B& b) {
    return is_scalar_node<A>::value ? b.cols() : a.cols();
  }
  template <class A, class B>
  static auto elem(const A& a, const B& b, int i, const OperandShape&) {
    return Derived::apply(a[i], b[i]);
  }
  // Element i reads both operands at i.
  static long long lag_a(const OperandShape&, int) { return 0; }
  static long long lag_b(const OperandShape&, int) { return 0; }
};

struct vec_plus : elementwise_binary<vec_plus> {
  static const char* mismatch_text() { return "vec_plus:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) { return x + y; }
};
struct vec_minus : elementwise_binary<vec_minus> {
  static const char* mismatch_text() { return "vec_minus:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) { return x - y; }
};
struct vec_multiply : elementwise_binary<vec_multiply> {
  static const char* mismatch_text() { return "vec_multiply:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) { return x * y; }
};
struct vec_divide : elementwise_binary<vec_divide> {
  static const char* mismatch_text() { return "vec_divide:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) { return x / y; }
};
struct vec_pow : elementwise_binary<vec_pow> {
  static const char* mismatch_text() { return "vec_pow:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) {
    using R = std::common_type_t<X, Y>;
    return static_cast<R>(std::pow(static_cast<R>(x), static_cast<R>(y)));
  }
};
struct vec_max : elementwise_binary<vec_max> {
  static const char* mismatch_text() { return "vec_max:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) {
    using R = std::common_type_t<X, Y>;
    return static_cast<R>(x) < static_cast<R>(y) ? static_cast<R>(y) : static_cast<R>(x);
  }
};
struct vec_min : elementwise_binary<vec_min> {
  static const char* mismatch_text() { return "vec_min:: sizes of arguments do not match\n"; }
  template <class X, class Y>
  static auto apply(const X& x, const Y& y) {
    using R = std::common_type_t<X, Y>;
    return static_cast<R>(y) < static_cast<R>(x) ? static_cast<R>(y) : static_cast<R>(x);
  }
};

// [a b]: the columns of a followed by those of b; the row counts must agree unless one
// operand is empty.
struct vec_horzcat {
  template <class A, class B>
  static void check(const A& a, const B& b) {
    if (a.size() != 0 && b.size() != 0 && a.rows() != b.rows())
      LorvekError("vec_horzcat:: dimensions of arguments are not consistent\n");
  }
  template <class A, class B>
  static int rows(const A& a, const B& b) { return a.size() != 0 ? a.rows() : b.rows(); }
  template <class A, class B>
  static int cols(const A& a, const B& b) {
    return (a.size() != 0 ? a.cols() : 0) + (b.size() != 0 ? b.cols() : 0) +
           (a.size() == 0 && b.size() == 0 ? a.cols() : 0);
  }
  template <class A, class B>
  static auto elem(const A& a, const B& b, int i, const OperandShape& s) {
    using R = std::common_type_t<value_t<A>, value_t<B>>;
    return i < s.aSize ? static_cast<R>(a[i]) : static_cast<R>(b[i - s.aSize]);
  }
  // How far behind the result index the operand index can be (b starts after a).
  static long long lag_a(const OperandShape&, int) { return 0; }
  static long long lag_b(const OperandShape& s, int) { return s.aSize; }
};

// [a; b]: the rows of a above those of b; the column counts must agree unless one operand
// is empty. Element k in storage order lies in row k % R of column k / R.
struct vec_vertcat {
  template <class A, class B>
  static void check(const A& a, const B& b) {
    if (a.size() != 0 && b.size() != 0 && a.cols() != b.cols())
      LorvekError("vec_vertcat:: dimensions of arguments are not consistent\n");
  }
  template <class A, class B>
  static int rows(const A& a, const B& b) {
    return (a.size() != 0 ? a.rows() : 0) + (b.size() != 0 ? b.rows() : 0) +
           (a.size() == 0 && b.size() == 0 ? a.rows() : 0);
  }
  template <class A, class B>
  static int cols(const A& a, const B& b) { return a.size() != 0 ? a.cols() : b.cols(); }
  template <class A, class B>
  static auto elem(const A& a, const B& b, int i, const OperandShape& s) {
    using R = std::common_type_t<value_t<A>, value_t<B>>;
    const int ra = s.aSize != 0 ? s.aRows : 0;
    const int rb = s.bRows;
    const int r = i % (ra + rb), c = i / (ra + rb);
    return r < ra ? static_cast<R>(a[r + c * ra]) : static_cast<R>(b[(r - ra) + c * rb]);
  }
  // In column c, a is read c * rb behind the result index and b (c + 1) * ra behind.
  static long long lag_a(const OperandShape& s, int cols) {
    return static_cast<long long>(cols > 0 ? cols - 1 : 0) * s.bRows;
  }
  static long long lag_b(const OperandShape& s, int cols) {
    return static_cast<long long>(s.aSize != 0 ? s.aRows : 0) * cols;
  }
};

// Unary element functions.
struct vec_neg {
  template <class X>
  static auto apply(const X& x) { return -x; }
};
struct vec_conj {
  template <class X>
  static X apply(const X& x) {
    if constexpr (is_cplx<X>::value) return lorvek_cplx_class::conj(x);
    else return x;
  }
};
struct vec_abs {
  template <class X>
  static auto apply(const X& x) {
    if constexpr (is_cplx<X>::value) return lorvek_cplx_class::abs(x);
    else return static_cast<X>(std::abs(x));
  }
};
struct vec_real {
  template <class X>
  static auto apply(const X& x) {
    if constexpr (is_cplx<X>::value) return x.re;
    else return x;
  }
};
struct vec_imag {
  template <class X>
  static auto apply(const X& x) {
    if constexpr (is_cplx<X>::value) return x.im;
    else return X(0);
  }
};
struct vec_sqrt {
  template <class X>
  static X apply(const X& x) { return static_cast<X>(std::sqrt(x)); }
};
struct vec_exp {
  template <class X>
  static X apply(const X& x) { return static_cast<X>(std::exp(x)); }
};
struct vec_log {
  template <class X>
  static X apply(const X& x) { return static_cast<X>(std::log(x)); }
};

// Binary expression node (Op provides check, rows, cols and elem) and, with B = void, the
// unary node.
template <class Op, class A, class B = void>
class Expr : public ExprBase {
 public:
  using value_type = std::decay_t<decltype(Op::elem(std::declval<const A&>(), std::declval<const B&>(), 0, OperandShape()))>;
  static constexpr bool lorvek_by_value = true;

  Expr(const A& a, const B& b) : mA(a), mB(b) {
    Op::check(mA, mB);
    mRows = Op::rows(mA, mB);
    mCols = Op::cols(mA, mB);
    mShape.aSize = mA.size();
    mShape.aRows = mA.rows();
    mShape.bRows = mB.size() != 0 ? mB.rows() : 0;
  }
  int rows() const { return mRows; }
  int cols() const { return mCols; }
  int size() const { return mRows * mCols; }
  value_type operator[](int i) const { return Op::elem(mA, mB, i, mShape); }
  const A& lhs() const { return mA; }
  const B& rhs() const { return mB; }
  const OperandShape& operand_shape() const { return mShape; }

 private:
  holder_t<A> mA;
  holder_t<B> mB;
  OperandShape mShape;
  int mRows = 0;
  int mCols = 0;
};

template <class Op, class A>
class Expr<Op, A, void> : public ExprBase {
 public:
  using value_type = std::decay_t<decltype(Op::apply(std::declval<value_t<A>>()))>;
  static constexpr bool lorvek_by_value = true;

  explicit Expr(const A& a) : mA(a) {}
  int rows() const { return mA.rows(); }
  int cols() const { return mA.cols(); }
  int size() const { return mA.size(); }
  value_type operator[](int i) const { return Op::apply(mA[i]); }
  const A& arg() const { return mA; }

 private:
  holder_t<A> mA;
};

template <class A, class B>
using enable_binary_t =
    std::enable_if_t<(is_expr<A>::value || is_expr<B>::value) &&
                     (is_expr<A>::value || is_scalar_value<A>::value) &&
                     (is_expr<B>::value || is_scalar_value<B>::value)>;

template <class Op, class A, class B>
Expr<Op, as_expr_t<A>, as_expr_t<B>> make_binary(const A& a, const B& b) {
  return Expr<Op, as_expr_t<A>, as_expr_t<B>>(as_expr<A>::wrap(a), as_expr<B>::wrap(b));
}

template <class A, class B, class = enable_binary_t<A, B>>
auto operator+(const A& a, const B& b) { return make_binary<vec_plus>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto operator-(const A& a, const B& b) { return make_binary<vec_minus>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto operator*(const A& a, const B& b) { return make_binary<vec_multiply>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto operator/(const A& a, const B& b) { return make_binary<vec_divide>(a, b); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto operator-(const A& a) { return Expr<vec_neg, A>(a); }

template <class A, class B, class = enable_binary_t<A, B>>
auto pow(const A& a, const B& b) { return make_binary<vec_pow>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto max(const A& a, const B& b) { return make_binary<vec_max>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto min(const A& a, const B& b) { return make_binary<vec_min>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto horzcat(const A& a, const B& b) { return make_binary<vec_horzcat>(a, b); }
template <class A, class B, class = enable_binary_t<A, B>>
auto vertcat(const A& a, const B& b) { return make_binary<vec_vertcat>(a, b); }

template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto conj(const A& a) { return Expr<vec_conj, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto abs(const A& a) { return Expr<vec_abs, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto real(const A& a) { return Expr<vec_real, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto imag(const A& a) { return Expr<vec_imag, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto sqrt(const A& a) { return Expr<vec_sqrt, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto exp(const A& a) { return Expr<vec_exp, A>(a); }
template <class A, class = std::enable_if_t<is_expr<A>::value>>
auto log(const A& a) { return Expr<vec_log, A>(a); }

}  // namespace Expression
}  // namespace lorvek
