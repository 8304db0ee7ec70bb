// The Prometheus collection and the four metrics resources. Every request works on a
// MetricCollector of its own; only the refresh resource rebuilds the metrics file, one
// rebuild at a time in a process.
#include "tally.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace aaa::tally {

namespace {

// The gauge families of one collection, one per metrics row, each holding that row's one
// sample (labels as text, the value unconverted). Each family is a copy of a prototype that
// prometheus_client itself made (Metric, then add_sample): the prototype's attributes, with a
// sample that is the prototype's sample with the row's labels and value. Should the
// prototype not be a plain instance holding one tuple sample led by name, labels and value,
// every family is made by Metric and add_sample instead.
class Gauge {
 public:
  Gauge() {
    py::object prototype = made(py::dict(), py::int_(0));
    py::object attributes = py::getattr(prototype, "__dict__", py::none());
    if (!py::type::handle_of(prototype).is(metric_) || !PyDict_CheckExact(attributes.ptr()) ||
        metric_.attr("__new__").not_equal(glue::builtin("object").attr("__new__"))) {
      return;
    }
    py::object samples = attributes[samples_];
    if (!PyList_CheckExact(samples.ptr()) || py::len(samples) != 1) return;
    py::object sample = samples[py::int_(0)];
    if (!PyTuple_Check(sample.ptr()) || PyTuple_CheckExact(sample.ptr()) ||
        PyTuple_GET_SIZE(sample.ptr()) < 3 || PyTuple_GET_ITEM(sample.ptr(), 0) != name_.ptr()) {
      return;
    }
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(attributes)) {
      if (!key.is(samples_)) attributes_.append(py::make_tuple(key, value));
    }
    sample_ = sample;
    copies_ = true;
  }

  py::object family_of(py::handle row) const {
    py::dict labels;
    labels[ch_] = py::str(row[channel_]);
    labels[pkg_] = py::str(row[package_]);
    labels[org_] = py::str(row[domain_]);
    py::object value = row[quantity_];
    return copies_ ? copied(labels, value) : made(labels, value);
  }

 private:
  py::object made(py::handle labels, py::handle value) const {
    py::object family = glue::vectorcall(metric_, name_, documentation_, type_);
    glue::call_method(family, add_sample_, name_, labels, value);
    return family;
  }

  py::object copied(py::handle labels, py::handle value) const {
    auto* metric = reinterpret_cast<PyTypeObject*>(metric_.ptr());
    py::object family = steal(metric->tp_new(metric, empty_.ptr(), nullptr));
    for (py::handle attribute : attributes_) {
      if (PyObject_GenericSetAttr(family.ptr(), PyTuple_GET_ITEM(attribute.ptr(), 0),
                                  PyTuple_GET_ITEM(attribute.ptr(), 1)) != 0) {
        throw py::error_already_set();
      }
    }
    Py_ssize_t size = PyTuple_GET_SIZE(sample_.ptr());
    py::tuple fields(size);
    for (Py_ssize_t i = 0; i < size; ++i) {
      py::handle field = i == 1 ? labels : i == 2 ? value : PyTuple_GET_ITEM(sample_.ptr(), i);
      PyTuple_SET_ITEM(fields.ptr(), i, field.inc_ref().ptr());
    }
    auto* sample_type = Py_TYPE(sample_.ptr());
    py::object sample =
        steal(PyTuple_Type.tp_new(sample_type, py::make_tuple(fields).ptr(), nullptr));
    py::list samples(1);
    PyList_SET_ITEM(samples.ptr(), 0, sample.release().ptr());
    if (PyObject_GenericSetAttr(family.ptr(), samples_.ptr(), samples.ptr()) != 0) {
      throw py::error_already_set();
    }
    return family;
  }

  static py::object steal(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
  }

  py::object metric_ = scope["Metric"];
  py::str name_{"orvela_aaa_subscriptions"};
  py::str documentation_{"Accounts quantity per channel"};
  py::str type_{"gauge"};
  py::str add_sample_{"add_sample"}, samples_{"samples"};
  py::str ch_{"ch"}, pkg_{"pkg"}, org_{"org"};
  py::str channel_{"channel"}, package_{"package"}, domain_{"domain"}, quantity_{"quantity"};
  py::tuple empty_;
  py::list attributes_;  // (name, value) of the prototype's attributes but its samples
  py::object sample_;
  bool copies_ = false;
};

// GET: the exposition of a new collector, rendered by prometheus_client.
py::object get_exposition(py::object) {
  py::object text = scope["generate_latest"](scope["MetricCollector"]());
  return scope["Response"](text, "mimetype"_a = "text/plain");
}

void init_api_metrics(py::object self) {
  self.attr("reqparse") = scope["reqparse"].attr("RequestParser")();
  glue::builtin("super")(scope["APIMetrics"], self).attr("__init__")();
}

// GET: the distinct domains of the rows, read twice (two refreshes), in the order of a set.
py::object get_organisations(py::object) {
  py::object collector = scope["MetricCollector"]();
  collector.attr("get_metric")();
  py::set domains;
  for (py::handle row : collector.attr("get_metric")()) domains.add(row["domain"]);
  return scope["jsonify"](py::list(domains));
}

// GET: the rows as read, for the REST framework to answer as JSON.
py::object get_rows(py::object) {
  return scope["MetricCollector"]().attr("get_metric")();
}

// Rebuilds of this process, one at a time; a forked child starts with none running. Rebuilds
// are numbered from 1; while none runs, `started` equals `finished`. `lock` is never held
// while Python code runs, nor while waiting for the GIL.
struct Rebuilds {
  std::mutex lock;
  std::condition_variable changed;
  bool running = false;
  std::uint64_t started = 0;
  std::uint64_t finished = 0;
};

// GET: rebuilds the metrics file; a failed build is a warning with the error's text. The
// answer is null either way, and comes when the rebuild has ended. A request that comes
// while a rebuild runs waits, without the GIL, for the rebuild that follows it: every request
// that came meanwhile shares that one, and the first of them to wake runs it.
void get_refresh(py::object) {
  Rebuilds& rebuilds = per_process<Rebuilds>();
  std::uint64_t rebuild = 0;
  {
    py::gil_scoped_release unlocked;
    std::unique_lock<std::mutex> hold(rebuilds.lock);
    rebuild = rebuilds.started + 1;
    rebuilds.changed.wait(hold, [&] { return rebuilds.finished >= rebuild || !rebuilds.running; });
    if (rebuilds.finished >= rebuild) return;
    rebuilds.running = true;
    rebuilds.started = rebuild;
  }
  // Ends the rebuild however the build leaves, also on an interrupt.
  auto end = [&rebuilds, rebuild] {
    {
      std::lock_guard<std::mutex> hold(rebuilds.lock);
      rebuilds.running = false;
      rebuilds.finished = rebuild;
    }
    rebuilds.changed.notify_all();
  };
  try {
    glue::guard([] { scope["MetricCollector"]().attr("set_metric")(); },
                [](py::object error) { glue::log::warning("%s", error); });
  } catch (...) {
    end();
    throw;
  }
  end();
}

}  // namespace

// Lazy: the rows are read (one refresh) when the consumer asks for the first family, and
// each family is made when it is asked for.
py::object collect(py::object self) {
  py::object rows;  // an iterator over the rows once read
  std::shared_ptr<const Gauge> gauge;
  return glue::lazy_iterator([self, rows, gauge]() mutable -> py::object {
    if (!rows) {
      gauge = std::make_shared<const Gauge>();
      rows = py::iter(self.attr("get_metric")());
    }
    PyObject* row = PyIter_Next(rows.ptr());
    if (row == nullptr) {
      if (PyErr_Occurred()) throw py::error_already_set();
      return py::object();
    }
    return gauge->family_of(py::reinterpret_steal<py::object>(row));
  });
}

void define_resources(py::module_ m) {
  py::tuple resource = py::make_tuple(scope["Resource"]);
  glue::ClassBuilder(m, "APIMetrics", resource)
      .init(init_api_metrics)
      .def("get", get_exposition)
      .finish();
  glue::ClassBuilder(m, "APIOrgs", resource).def("get", get_organisations).finish();
  glue::ClassBuilder(m, "APIMetricsJson", resource).def("get", get_rows).finish();
  glue::ClassBuilder(m, "APIMetricsJsonUpdate", resource).def("get", get_refresh).finish();
}

}  // namespace aaa::tally
