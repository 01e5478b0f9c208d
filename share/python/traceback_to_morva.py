# Runs one module script inside the application's interpreter.
# sys.argv holds this file's path, the script's path and the script's arguments; the script sees
# sys.argv as if it had been started on its own, and runs in the main module's namespace.
# An uncaught exception ends the run as a failure; the host prints its traceback.
import sys


def _morva_run_script():
    wrapper_argv = list(sys.argv)
    script = wrapper_argv[1]
    main_globals = sys.modules["__main__"].__dict__
    previous_file = main_globals.get("__file__")
    sys.argv = wrapper_argv[1:]
    main_globals["__file__"] = script
    try:
        with open(script, "rb") as source:
            code = compile(source.read(), script, "exec")
        exec(code, main_globals)
    finally:
        sys.argv = wrapper_argv
        main_globals["__file__"] = previous_file


try:
    _morva_run_script()
finally:
    # A script may run another through this wrapper, which defines and removes the same name.
    globals().pop("_morva_run_script", None)
