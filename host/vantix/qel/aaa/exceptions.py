"""Errors that tell the host's sign-in code, and the box and mail resources, why a request fails.

Adapters raise them with no argument or with one (the login, an identifier, an e-mail address,
as the ISP gave it); the caller tells the outcome by the class alone.
"""


class UserNotFoundError(Exception):
    """No such subscriber."""


class WrongPasswordExceptionError(Exception):
    """The typed password is wrong."""


class UserIsBlockException(Exception):
    """The subscriber is blocked: nothing of his is active."""


class UserIsNotActiveError(Exception):
    """The access user exists but is not active."""


class UserByEmailNotFoundError(Exception):
    """No customer has that e-mail address."""


class ClientIsNotActiveError(Exception):
    """No customer with that e-mail address is active."""


class ClientContractNotFoundError(Exception):
    """The customer has no (active) contract."""


class ClientContractsServicesExceptionError(Exception):
    """The contract has no services."""


class ContractsNotFoundByIdError(Exception):
    """No contract has that identifier."""


class InvalidSecretError(Exception):
    """The provider's secret cannot be used."""


class UnhauthorizedResourceAPIError(Exception):
    """The ISP system refused the request."""


class HTTPUserBlockedError(Exception):
    """The account is blocked (answered 403)."""


class HTTPTooManySessionsError(Exception):
    """The account is over its session limit (answered 429)."""
