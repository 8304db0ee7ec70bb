// The plain record of a Tarvo access user.
#include "tarvo.hpp"

namespace aaa::tarvo {

namespace {

void init(py::object self, py::object id, py::object login, py::object senha, py::object ativo,
          py::object id_contrato) {
  self.attr("id") = id;
  self.attr("login") = login;
  self.attr("senha") = senha;
  self.attr("ativo") = ativo;
  self.attr("id_contrato") = id_contrato;
}

}  // namespace

void define_records(py::module_ m) {
  glue::ClassBuilder(m, "RadUsuarioDTO")
      .init(init, "id"_a, "login"_a, "senha"_a, "ativo"_a, "id_contrato"_a)
      .finish();
}

}  // namespace aaa::tarvo
