"""Quick start: import the native module and see what it offers."""

from tolvane import _native


def main() -> None:
    print(_native.__doc__)
    print("registered names:", _native.list_bindings()["counts"])


if __name__ == "__main__":
    main()
