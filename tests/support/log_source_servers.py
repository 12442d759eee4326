#!/usr/bin/env python3
"""Loopback stand-ins for the servers behind the docker and kubectl clients, so that the real
clients can list containers and pods and print their logs without an engine or a cluster.

  log_source_servers.py docker SOCKET LOGFILE
      A container engine API on the unix socket SOCKET (DOCKER_HOST=unix://SOCKET): ping, the
      container list (one running container "web" and one exited container "old"), inspect, and
      the logs of "web" in the engine's multiplexed stream form: the lines of LOGFILE, then, when
      followed, every line appended to it.
  log_source_servers.py podman SOCKET LOGFILE
      The same two containers and log from a libpod API on the unix socket SOCKET, for the
      podman client in its remote mode (CONTAINER_HOST=unix://SOCKET).
  log_source_servers.py kube LOGFILE
      A cluster API over HTTP on a loopback port: discovery, the pod list (pod "web" of namespace
      "shop" with container "app"), the pod, and its log: the lines of LOGFILE, then, when
      followed, every line appended to it. Prints its port on the first line.

Both end when their standard input closes."""
import http.server
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time
from urllib.parse import urlparse, parse_qs

LOGFILE = None
WEB_ID = "5d1e0a7f3c2b" + "9" * 52
OLD_ID = "0badc0ffee00" + "1" * 52


def log_lines(follow, emit, alive):
    """Sends the file's whole lines, then, when following, each new whole line as it arrives."""
    done = 0
    pending = b""
    while True:
        with open(LOGFILE, "rb") as f:
            f.seek(done)
            more = f.read()
        done += len(more)
        pending += more
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            emit(line + b"\n")
        if not follow or not alive():
            return
        time.sleep(0.05)


class Base(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_json(self, value, code=200):
        body = json.dumps(value).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, content_type, follow, frame):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.close_connection = True

        def emit(data):
            data = frame(data)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

        try:
            log_lines(follow, emit, lambda: True)
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass


def container(cid, name, state, status):
    return {"Id": cid, "Names": ["/" + name], "Image": "nginx:1", "ImageID": "sha256:" + "a" * 64,
            "Command": "nginx", "Created": 1700000000, "Ports": [], "Labels": {}, "State": state,
            "Status": status, "HostConfig": {"NetworkMode": "bridge"}, "NetworkSettings": {"Networks": {}},
            "Mounts": []}


class Docker(Base):
    def ping(self, body):
        self.send_response(200)
        self.send_header("Api-Version", "1.47")
        self.send_header("Docker-Experimental", "false")
        self.send_header("OSType", "linux")
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", "2")
        self.end_headers()
        if body:
            self.wfile.write(b"OK")

    def do_HEAD(self):
        self.ping(False)

    def do_GET(self):
        url = urlparse(self.path)
        parts = [p for p in url.path.split("/") if p]
        if parts and parts[0].startswith("v1."):
            parts = parts[1:]
        query = parse_qs(url.query)
        if parts == ["_ping"]:
            return self.ping(True)
        if parts == ["containers", "json"]:
            return self.send_json([container(WEB_ID, "web", "running", "Up 2 hours"),
                                   container(OLD_ID, "old", "exited", "Exited (0) 3 days ago")])
        if len(parts) == 3 and parts[0] == "containers" and (WEB_ID.startswith(parts[1]) or parts[1] == "web"):
            if parts[2] == "json":
                return self.send_json({"Id": WEB_ID, "Name": "/web", "Config": {"Tty": False, "Image": "nginx:1"},
                                       "State": {"Status": "running", "Running": True}})
            if parts[2] == "logs":
                follow = query.get("follow", ["0"])[0] in ("1", "true")
                return self.stream("application/vnd.docker.multiplexed-stream", follow,
                                   lambda data: struct.pack(">BxxxL", 1, len(data)) + data)
        self.send_json({"message": "No such container: " + "/".join(parts)}, 404)


def podman_container(cid, name, state, started, exited, code):
    return {"Id": cid, "Names": [name], "Image": "docker.io/library/nginx:1", "ImageID": "a" * 64,
            "Command": ["nginx"], "Created": "2024-01-01T00:00:00Z", "CreatedAt": "", "AutoRemove": False,
            "Exited": state == "exited", "ExitedAt": exited, "ExitCode": code, "StartedAt": started,
            "State": state, "Status": "", "IsInfra": False, "Labels": {}, "Mounts": [], "Networks": [],
            "Namespaces": {}, "Pid": 0, "Pod": "", "PodName": "", "Ports": None, "Size": None}


class Podman(Base):
    def do_GET(self):
        url = urlparse(self.path)
        parts = [p for p in url.path.split("/") if p]
        # The client puts its own version first: /v4.3.1/libpod/...
        if parts and parts[0].startswith("v"):
            parts = parts[1:]
        if parts[:1] == ["libpod"]:
            parts = parts[1:]
        query = parse_qs(url.query)
        if parts == ["_ping"]:
            self.send_response(200)
            self.send_header("Libpod-API-Version", "4.3.1")
            self.send_header("API-Version", "1.41")
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")
            return
        now = int(time.time())
        if parts == ["containers", "json"]:
            return self.send_json([podman_container(WEB_ID, "web", "running", now - 7200, 0, 0),
                                   podman_container(OLD_ID, "old", "exited", now - 4 * 86400, now - 3 * 86400, 0)])
        if len(parts) == 3 and parts[0] == "containers" and parts[2] == "logs" and \
                (WEB_ID.startswith(parts[1]) or parts[1] == "web"):
            follow = query.get("follow", ["false"])[0] in ("1", "true")
            return self.stream("application/octet-stream", follow,
                               lambda data: struct.pack(">BxxxL", 1, len(data)) + data)
        self.send_json({"cause": "no such container", "message": "no container with name or ID \"%s\" found"
                        % "/".join(parts), "response": 404}, 404)


POD = {"apiVersion": "v1", "kind": "Pod",
       "metadata": {"name": "web", "namespace": "shop", "uid": "1", "resourceVersion": "1",
                    "creationTimestamp": "2024-01-01T00:00:00Z"},
       "spec": {"containers": [{"name": "app", "image": "nginx:1"}]},
       "status": {"phase": "Running", "containerStatuses": [
           {"name": "app", "ready": True, "restartCount": 2, "image": "nginx:1", "imageID": "",
            "state": {"running": {"startedAt": "2024-01-01T00:00:00Z"}}}]}}


class Kube(Base):
    def do_GET(self):
        url = urlparse(self.path)
        path = url.path.rstrip("/")
        query = parse_qs(url.query)
        if path == "/api":
            return self.send_json({"kind": "APIVersions", "versions": ["v1"],
                                   "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0",
                                                                   "serverAddress": "127.0.0.1"}]})
        if path == "/apis":
            return self.send_json({"kind": "APIGroupList", "apiVersion": "v1", "groups": []})
        if path == "/api/v1":
            return self.send_json({"kind": "APIResourceList", "groupVersion": "v1", "resources": [
                {"name": "pods", "singularName": "pod", "namespaced": True, "kind": "Pod",
                 "verbs": ["get", "list", "watch"], "shortNames": ["po"]},
                {"name": "pods/log", "singularName": "", "namespaced": True, "kind": "Pod", "verbs": ["get"]}]})
        if path in ("/api/v1/pods", "/api/v1/namespaces/shop/pods"):
            return self.send_json({"kind": "PodList", "apiVersion": "v1", "metadata": {"resourceVersion": "1"},
                                   "items": [POD]})
        if path == "/api/v1/namespaces/shop/pods/web":
            return self.send_json(POD)
        if path == "/api/v1/namespaces/shop/pods/web/log":
            follow = query.get("follow", ["false"])[0] == "true"
            return self.stream("text/plain", follow, lambda data: data)
        self.send_json({"kind": "Status", "apiVersion": "v1", "status": "Failure", "reason": "NotFound",
                        "code": 404, "message": "not found: " + path}, 404)


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True

    def get_request(self):
        request, _ = super().get_request()
        return request, ("local", 0)


class TcpServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    global LOGFILE
    if sys.argv[1] in ("docker", "podman"):
        LOGFILE = sys.argv[3]
        if os.path.exists(sys.argv[2]):
            os.unlink(sys.argv[2])
        server = UnixServer(sys.argv[2], Docker if sys.argv[1] == "docker" else Podman)
        print("ready", flush=True)
    else:
        LOGFILE = sys.argv[2]
        server = TcpServer(("127.0.0.1", 0), Kube)
        print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
