/*
 * Presents a C++ function as a Python iterator: each step calls it, and an empty object ends the
 * iteration. The iterator owns the function and frees it at the end or when it is itself
 * deallocated.
 */
#include "glue/iterator.hpp"

#include <exception>
#include <utility>

namespace glue {

namespace {

struct LazyIterator {
  // A pointer, since PyObject_New runs no C++ constructor.
  PyObject_HEAD std::function<py::object()>* next;
};

void release(LazyIterator* self) {
  delete self->next;
  self->next = nullptr;
}

void dealloc(PyObject* object) {
  // Read first, because the object is gone after tp_free; each instance of a heap type holds a
  // reference to its type.
  PyTypeObject* type = Py_TYPE(object);
  release(reinterpret_cast<LazyIterator*>(object));
  type->tp_free(object);
  Py_DECREF(type);
}

PyObject* iternext(PyObject* object) {
  auto* self = reinterpret_cast<LazyIterator*>(object);
  // Null with no error set means StopIteration, so an exhausted iterator stays exhausted.
  if (self->next == nullptr) return nullptr;
  try {
    py::object item = (*self->next)();
    // Frees what the function captured now; after an exception it is kept, and the next step calls
    // it again.
    if (!item) release(self);
    return item.release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (py::builtin_exception& error) {
    error.set_error();
  } catch (std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iternext)},
    {0, nullptr},
};

PyType_Spec spec = {"glue.lazy_iterator", sizeof(LazyIterator), 0, Py_TPFLAGS_DEFAULT, slots};

// Created on first use; never released, since iterators may outlive any one module call.
PyTypeObject* lazy_iterator_type() {
  static PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

py::object lazy_iterator(std::function<py::object()> next) {
  PyTypeObject* type = lazy_iterator_type();
  auto* self = PyObject_New(LazyIterator, type);
  if (self == nullptr) throw py::error_already_set();
  self->next = new std::function<py::object()>(std::move(next));
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(self));
}

}  // namespace glue
