// The callable that ClassBuilder puts into a class for each C++ method.
//
// It is a descriptor like a Python function (bound to the instance on attribute access,
// called without a bound method by `obj.method(...)`), called through vectorcall, with a
// `__signature__` that `inspect` and `help()` read, `__text_signature__`, `__doc__`,
// `__name__`, `__qualname__` and `__module__`. A call that does not fit the parameters
// raises TypeError naming the parameters but never the values passed.
//
// Two ways in: a method whose parameters are all `py::object` (or `py::handle`), declared
// with plain names and defaults, is bound here directly from the vectorcall arguments (no
// tuple, no dict, no conversion); every other call, and every call that does not fit,
// goes through pybind11's own function, which converts the arguments and words the errors.
//
// Lifetime: the callable owns the C++ function object and its pybind11 function; classes
// keep their callables until the interpreter exits. GIL: held by every caller.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace glue::detail {

namespace py = pybind11;

// One parameter as inspect.Parameter knows it; `kind` is its kind's value
// (0 positional-only, 1 positional-or-keyword, 2 *args, 3 keyword-only, 4 **kwargs).
struct Parameter {
  std::string name;
  py::object default_value;  // null when it has none
  int kind = 1;
};

// A C++ function called with the bound arguments, one per parameter, in order.
struct FastCall {
  void* function = nullptr;
  PyObject* (*invoke)(void* function, PyObject* const* arguments) = nullptr;
  void (*destroy)(void* function) = nullptr;
};

struct MethodSpec {
  std::string name;      // `__name__`
  std::string reported;  // the name pybind11's errors use ("Name(): ...")
  std::string qualname;
  py::object module_name;
  py::object slow;  // the pybind11 function
  std::vector<Parameter> parameters;
  FastCall fast;              // empty when every call goes through `slow`
  bool bind_instance = true;  // false for static methods
  bool abstract = false;
  const char* doc = nullptr;  // `__doc__` when given; else pybind11's signature line
};

// The callable; takes over `spec.fast.function`.
py::object make_method(MethodSpec spec);

// --- compile-time description of a C++ callable ---------------------------------------

template <class F>
struct callable_traits : callable_traits<decltype(&F::operator())> {};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
  using result = R;
  using arguments = std::tuple<A...>;
};
template <class R, class... A>
struct callable_traits<R(A...)> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R (*)(A...)> {};

template <class T>
inline constexpr bool is_plain_object = std::is_same_v<std::remove_cvref_t<T>, py::object> ||
                                        std::is_same_v<std::remove_cvref_t<T>, py::handle>;

template <class Tuple>
struct all_plain;
template <class... A>
struct all_plain<std::tuple<A...>> : std::bool_constant<(is_plain_object<A> && ...)> {};

// Parameter names and defaults from pybind11's extras; other extras are ignored here.
struct ParameterList {
  std::vector<Parameter> named;
  bool plain = true;  // only plain names and defaults
  std::size_t positional_only = 0;

  void add(const py::arg& a) { named.push_back({a.name ? a.name : "", py::object(), 1}); }
  void add(const py::arg_v& a) {
    named.push_back({a.name ? a.name : "", py::reinterpret_borrow<py::object>(a.value), 1});
  }
  void add(const py::kw_only&) {
    plain = false;
    keyword_only_from = named.size();
  }
  void add(const py::pos_only&) {
    plain = false;
    positional_only = named.size();
  }
  template <class T>
  void add(const T&) {}

  std::size_t keyword_only_from = static_cast<std::size_t>(-1);
};

// The full parameter list of a callable with arguments `A...` named by `list`.
template <class... A>
std::vector<Parameter> parameters_of(ParameterList& list, std::tuple<A*...>*) {
  std::vector<Parameter> out;
  std::size_t next = 0;
  bool after_star = false;
  auto one = [&](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, py::args>) {
      out.push_back({"args", py::object(), 2});
      after_star = true;
    } else if constexpr (std::is_same_v<std::remove_cvref_t<T>, py::kwargs>) {
      out.push_back({"kwargs", py::object(), 4});
    } else {
      Parameter p = next < list.named.size() ? list.named[next]
                                             : Parameter{"arg" + std::to_string(next), {}, 1};
      if (next < list.positional_only) p.kind = 0;
      if (after_star || next >= list.keyword_only_from) p.kind = 3;
      ++next;
      out.push_back(std::move(p));
    }
  };
  (one(static_cast<A*>(nullptr)), ...);
  return out;
}

template <class F, std::size_t... I>
PyObject* invoke_plain(void* function, PyObject* const* arguments, std::index_sequence<I...>) {
  using traits = callable_traits<F>;
  using R = typename traits::result;
  try {
    F& f = *static_cast<F*>(function);
    if constexpr (std::is_void_v<R>) {
      f(py::reinterpret_borrow<py::object>(arguments[I])...);
      Py_RETURN_NONE;
    } else {
      // Converted as pybind11 converts a function's result.
      return py::detail::make_caster<R>::cast(
                 f(py::reinterpret_borrow<py::object>(arguments[I])...),
                 py::return_value_policy::move, nullptr)
          .ptr();
    }
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (...) {
    py::detail::translate_exception(std::current_exception());
  }
  return nullptr;
}

template <class F>
PyObject* invoke(void* function, PyObject* const* arguments) {
  constexpr std::size_t arity = std::tuple_size_v<typename callable_traits<F>::arguments>;
  return invoke_plain<F>(function, arguments, std::make_index_sequence<arity>{});
}

template <class T>
struct pointers;
template <class... A>
struct pointers<std::tuple<A...>> {
  using type = std::tuple<std::remove_reference_t<A>*...>;
};

// Builds the callable for `f`: `spec` names it (name, qualname, module, binding, abstract),
// `extra` are pybind11's extras naming every parameter (`self` first for a method).
template <class Fn, class... Extra>
py::object method(MethodSpec spec, Fn&& f, const Extra&... extra) {
  using F = std::decay_t<Fn>;
  using arguments = typename callable_traits<F>::arguments;
  ParameterList list;
  (list.add(extra), ...);

  spec.slow = py::cpp_function(F(f), py::name(spec.reported.c_str()), extra...);
  spec.parameters = parameters_of(list, static_cast<typename pointers<arguments>::type*>(nullptr));
  if constexpr (all_plain<arguments>::value) {
    if (list.plain && list.named.size() == std::tuple_size_v<arguments>) {
      spec.fast.function = new F(std::forward<Fn>(f));
      spec.fast.invoke = &invoke<F>;
      spec.fast.destroy = [](void* p) { delete static_cast<F*>(p); };
    }
  }
  return make_method(std::move(spec));
}

}  // namespace glue::detail
