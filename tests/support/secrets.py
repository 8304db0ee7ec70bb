"""Finding pieces of a secret where none may appear: in texts, and in an error, its
arguments and the errors chained to it."""


def token_parts(token: str, length: int = 4) -> list[str]:
    """Every run of `length` characters of the token, as it stands and as Python escapes it
    (repr), so that a quoted piece of it is found in any of its forms."""
    forms = [token, ascii(token)[1:-1]]
    return sorted({form[i : i + length] for form in forms for i in range(len(form) - length + 1)})


def chained(error: BaseException) -> list[BaseException]:
    """The error and every error chained to it as cause or context, each once."""
    found, pending = [], [error]
    while pending:
        current = pending.pop()
        if current is None or any(current is seen for seen in found):
            continue
        found.append(current)
        pending += [current.__cause__, current.__context__]
    return found


def parts_in_error(error: BaseException, secret: str) -> list[str]:
    """The runs of `secret` (token_parts) shown by the error or a chained one: in its text,
    its representation or any of its arguments."""
    texts = []
    for current in chained(error):
        texts += [str(current), repr(current), repr(current.args)]
        texts += [str(argument) for argument in current.args]
    return [part for part in token_parts(secret) if any(part in text for text in texts)]
