"""The compiled modules of vclib, kept in the user's cache directory and never in the source
tree: compiling them on every run would cost more than a receive with an empty inbox. Both scripts
install it before their first import of vclib; PYTHONDONTWRITEBYTECODE (or -B) still means that
nothing is written."""
import os
import sys


def install() -> None:
    """Puts the cached loader in front of vclib's imports."""
    import marshal
    from importlib.machinery import PathFinder, SourceFileLoader

    sys.dont_write_bytecode = True  # the source tree stays free of caches
    root = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(root):
        root = os.path.join(os.path.expanduser("~"), ".cache")
    if not os.path.isabs(root):
        return
    root = os.path.join(root, "veskchat", "compiled")
    write = not sys.flags.dont_write_bytecode
    tag = f"{sys.implementation.cache_tag} {sys.hexversion:x}"

    class CachedLoader(SourceFileLoader):
        def get_code(self, fullname):
            source = self.get_filename(fullname)
            st = os.stat(source)
            stamp = f"{tag} {st.st_mtime_ns} {st.st_size}".encode()
            cached = os.path.join(root, source.lstrip(os.sep) + ".pyc")
            try:
                with open(cached, "rb") as f:
                    head, _, body = f.read().partition(b"\n")
                if head == stamp:
                    return marshal.loads(body)
            except (OSError, ValueError, EOFError, TypeError):
                pass
            code = compile(self.get_data(source), source, "exec", dont_inherit=True)
            if write:
                try:
                    os.makedirs(os.path.dirname(cached), exist_ok=True)
                    part = f"{cached}.{os.getpid()}"
                    with open(part, "wb") as f:
                        f.write(stamp + b"\n" + marshal.dumps(code))
                    os.replace(part, cached)
                except OSError:
                    pass
            return code

    class LibraryFinder:
        @staticmethod
        def find_spec(name, path=None, target=None):
            if name != "vclib" and not name.startswith("vclib."):
                return None
            spec = PathFinder.find_spec(name, path, target)
            if spec is not None and type(spec.loader) is SourceFileLoader:
                spec.loader = CachedLoader(spec.loader.name, spec.loader.path)
            return spec

    sys.meta_path.insert(0, LibraryFinder)
