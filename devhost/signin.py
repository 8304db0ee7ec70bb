"""Sign-in: what the host's sign-in code does with the integration registry.

POST /signin with `username` and `password` (JSON or form) and the organisation in the
`Domain` header (the default organisation when absent). The organisation's provider record
becomes an integration object; `authenticate` signs the subscriber in and `authorizate`
lists his packages. No answer or log line carries the password, the provider's secret or
the ISP's records.
"""

import logging

import requests
from flask import Blueprint, jsonify, request

from devhost.fields import request_fields
from vantix.qel.aaa import exceptions as errors
from vantix.qel.aaa.config import Config

logger = logging.getLogger(__name__)
blueprint = Blueprint("signin", __name__)

# Integration classes whose `authorizate` takes the user name and the password, and those
# that take what `authenticate` answered; every other one takes the user name.
WITH_PASSWORD = {"Integrator", "IntegratorCentral", "MurnIntegration", "SalviIntegration"}
WITH_IDENTIFIER = {"DrevoIntegration", "PlexaIntegration"}

# (error classes, status, message): the first row that matches answers.
FAILURES = [
    ((errors.UserNotFoundError, errors.UserByEmailNotFoundError), 404, "Subscriber not found"),
    ((errors.WrongPasswordExceptionError,), 401, "Wrong password"),
    ((errors.UserIsBlockException, errors.HTTPUserBlockedError), 403, "User blocked"),
    ((errors.UserIsNotActiveError, errors.ClientIsNotActiveError), 403, "Subscriber not active"),
    (
        (errors.ClientContractNotFoundError, errors.ContractsNotFoundByIdError),
        403,
        "No active contract",
    ),
    ((errors.ClientContractsServicesExceptionError,), 403, "No services on the contract"),
    (
        (errors.UnhauthorizedResourceAPIError, errors.InvalidSecretError),
        502,
        "ISP refused the platform's credentials",
    ),
    ((errors.HTTPTooManySessionsError,), 429, "Too Many Sessions"),
    ((requests.HTTPError,), 502, "ISP answered with an error"),
    ((requests.JSONDecodeError,), 502, "ISP answer could not be read"),
    ((requests.RequestException,), 502, "ISP unreachable"),
]


def failure(status: int, message: str):
    return jsonify(status=str(status), message=message), status


def answer_for(error: Exception) -> tuple[int, str]:
    for classes, status, message in FAILURES:
        if isinstance(error, classes):
            return status, message
    return 500, "Sign-in failed"


def refused(identity) -> bool:
    """Whether `authenticate` refused: it answers false or nothing then. A subscriber
    identifier is any other value, 0 and an empty text included."""
    return identity is None or identity is False


def authorize(integration, username: str, password: str, identity):
    kind = type(integration).__name__
    if kind in WITH_PASSWORD:
        return integration.authorizate(username, password)
    if kind in WITH_IDENTIFIER:
        return integration.authorizate(identity)
    return integration.authorizate(username)


@blueprint.post("/signin")
def sign_in():
    from vantix.qel.aaa.integration import Integration

    fields = request_fields()
    username, password = fields.get("username"), fields.get("password")
    if not isinstance(username, str) or not isinstance(password, str) or not username:
        return failure(400, "username and password are required")

    domain = request.headers.get("Domain") or Config.default_domain()
    provider = Config.organisations().get(domain, {}).get("provider")
    if provider is None:
        return failure(404, "Unknown organisation")

    try:
        integration = Integration.load(provider, request.remote_addr or "")
    except Exception as error:
        logger.error("provider of %s cannot be used: %s", domain, type(error).__name__)
        return failure(500, "Provider not configured")

    # The user name stays out of the log: some ISPs take the same text as the password.
    try:
        identity = integration.authenticate(username, password)
        if refused(identity):
            return failure(401, "Sign-in refused")
        packages = authorize(integration, username, password, identity)
    except Exception as error:
        status, message = answer_for(error)
        logger.warning("sign-in at %s failed: %s", domain, type(error).__name__)
        return failure(status, message)
    if not isinstance(packages, list):
        logger.warning("sign-in at %s failed: no package list", domain)
        return failure(502, "ISP did not list the packages")
    return jsonify(username=username, packages=packages)
