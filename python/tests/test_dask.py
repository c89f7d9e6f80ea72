"""Batch segmentation on a local Dask cluster of a few worker processes: a
dozen synthetic image files and one corrupt file, and a stack of images."""

from __future__ import annotations

import os
import sys

import numpy as np
import pytest

import talvik
from conftest import synth_hand

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")
import talvik.dask as tdask  # noqa: E402

WORKERS = 3


def _hands():
    """(seed, left, width, height) of the batch's synthetic hands."""
    return [(seed, seed % 3 == 0, 420 + 24 * seed, 540 + 30 * seed) for seed in range(12)]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("scans")
    paths, expected = [], {}
    with talvik.Segmenter() as segmenter:
        for i, (seed, left, width, height) in enumerate(_hands()):
            image = synth_hand(seed, left, width, height)
            # Both file formats, and two files of one stem in two folders.
            sub = folder / ("b" if i == 5 else "a")
            sub.mkdir(exist_ok=True)
            name = "hand_03" if i in (3, 5) else f"hand_{i:02d}"
            path = sub / f"{name}.{'pgm' if i % 2 else 'png'}"
            talvik.write_image(path, image)
            paths.append(str(path))
            expected[str(path)] = segmenter.segment(image)
    corrupt = folder / "a" / "corrupt.png"
    corrupt.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(range(200)))
    paths.insert(7, str(corrupt))
    return paths, expected


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40,
                                  local_directory=str(tmp_path_factory.mktemp("workers"))
                                  ) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        yield client


def _check_record(record, result, palm_dir=None):
    assert record["error"] is None
    assert record["status"] == "segmented"
    assert record["hand"] == result.hand and record["hand_code"] == result.hand_code
    assert record["finger_codes"] == list(result.finger_codes)
    assert record["corners"] == result.corners.tolist()
    assert (record["palm_height"], record["palm_width"]) == result.palm.shape
    assert (record["palm_height"], record["palm_width"]) == (result.palm_height, result.palm_width)
    assert record["seconds"] > 0
    if palm_dir is None:
        assert record["palm_file"] is None
    else:
        assert record["palm_file"].startswith(str(palm_dir))
        np.testing.assert_array_equal(talvik.read_image(record["palm_file"]), result.palm)


def test_files_on_a_local_cluster(client, files, tmp_path):
    paths, expected = files
    palms = tmp_path / "palms"
    bag = tdask.segment_files(paths, output_dir=palms, partition_size=2)
    records = bag.compute(scheduler=client)
    assert [r["index"] for r in records] == list(range(len(paths)))
    assert [r["file"] for r in records] == paths
    for record in records:
        assert tuple(record) == tdask.RECORD_FIELDS
        if record["file"].endswith("corrupt.png"):
            assert record["status"] == "unreadable"
            # The reader's reason, as the tool's JSON gives it.
            with pytest.raises(ValueError) as reading:
                talvik.read_image(record["file"])
            assert record["error"] and str(reading.value).endswith(": " + record["error"])
            assert record["hand"] is None and record["corners"] is None
            assert record["finger_codes"] == [] and record["palm_file"] is None
        else:
            _check_record(record, expected[record["file"]], palms)
    sides = {r["hand"] for r in records}
    assert sides == {"right", "left", None}
    # Named as the tool names them: the two files named hand_03 keep their
    # folders, and so their cut-outs apart.
    named = sorted(str(p.relative_to(palms)) for p in palms.rglob("*") if p.is_file())
    assert len(named) == len(paths) - 1
    assert "a/hand_03-palm.png" in named and "b/hand_03-palm.png" in named
    assert "a/hand_00-palm.png" in named
    # One segmenter per worker, reused for every image it was given.
    created = client.run(tdask.segmenters_created)
    assert len(created) == WORKERS
    assert all(count <= 1 for count in created.values())
    assert sum(created.values()) >= 1


def test_dataframe_of_the_records(client, files):
    paths, expected = files
    frame = tdask.to_dataframe(tdask.segment_files(paths, palm_format="pgm", partition_size=3))
    assert dict(frame.dtypes.astype(str)) == tdask.DATAFRAME_COLUMNS
    computed = frame.compute(scheduler=client)
    # The index is the position in the batch, not a count restarting in
    # every partition.
    assert list(computed.index) == list(computed["index"]) == list(range(len(paths)))
    table = computed.sort_values("index")
    assert list(table["file"]) == paths
    errors = table[table["status"] == "unreadable"]
    assert list(errors["file"]) == [p for p in paths if p.endswith("corrupt.png")]
    assert errors["hand_code"].isna().all() and errors["x0"].isna().all()
    good = table[table["status"] == "segmented"]
    assert len(good) == len(paths) - 1
    for row in good.itertuples():
        result = expected[row.file]
        assert row.hand_code == result.hand_code
        assert row.finger_codes == ",".join(map(str, result.finger_codes))
        np.testing.assert_array_equal(
            [row.x0, row.y0, row.x1, row.y1, row.x2, row.y2, row.x3, row.y3],
            result.corners.ravel())
        assert (row.palm_height, row.palm_width) == result.palm.shape


def test_stack_of_images_on_a_local_cluster(client, tmp_path):
    shape = (520, 420)
    images = np.stack([synth_hand(seed, seed % 2 == 1, shape[1], shape[0]) for seed in range(4)]
                      + [np.full(shape, 255, np.uint8)])
    stack = da.from_array(images, chunks=(2, 260, 420))  # chunks that split images
    records = tdask.segment_array(stack, output_dir=tmp_path).compute(scheduler=client)
    assert [r["index"] for r in records] == list(range(5))
    with talvik.Segmenter() as segmenter:
        for record, image in zip(records[:4], images):
            assert record["file"] is None
            _check_record(record, segmenter.segment(image), tmp_path)
    assert records[4]["status"] == "no hand found" and records[4]["error"] is None
    assert records[4]["palm_file"] is None
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        f"{i:06d}-palm.png" for i in range(4)]


@pytest.mark.parametrize("count, threads, sizes", [
    (0, 8, []),
    (5, 8, [1] * 5),                          # fewer images than threads
    (20, 8, [3] * 4 + [2] * 4),               # one round, sizes one apart
    (200, 8, [25] * 8),                       # not enough for two rounds of 16
    (256, 8, [16] * 16),
    (256, 1, [16] * 16),
    (1000, 8, [18] * 48 + [17] * 8),
    (7, 100, [1] * 7),
])
def test_task_sizes(count, threads, sizes):
    assert tdask._task_sizes(count, threads) == sizes


def test_default_partitions_follow_the_client(client, files):
    paths, expected = files
    by_one = tdask.segment_files(paths, partition_size=1).compute(scheduler=client)
    with client.as_current():
        bag = tdask.segment_files(paths)
        frame = tdask.to_dataframe(bag)
        stack = tdask.segment_array(np.stack([synth_hand(seed) for seed in range(5)]))
    # 13 files on three worker threads: one task each, of 5, 4 and 4 images.
    assert bag.npartitions == WORKERS
    assert stack.npartitions == WORKERS
    records = bag.compute(scheduler=client)
    assert [r["index"] for r in records] == list(range(len(paths)))
    assert ([{**r, "seconds": 0} for r in records]
            == [{**r, "seconds": 0} for r in by_one])
    assert frame.compute(scheduler=client).index.tolist() == list(range(len(paths)))
    assert [r["index"] for r in stack.compute(scheduler=client)] == list(range(5))
    # Asked for, the sizes are the caller's.
    assert tdask.segment_files(paths, partition_size=4).npartitions == 4
    assert tdask.segment_array(np.zeros((5, 8, 8), np.uint8), partition_size=2).npartitions == 3


def test_wrong_inputs_fail_before_computing():
    with pytest.raises(TypeError, match="list of image paths"):
        tdask.segment_files("scans/hand.png")
    with pytest.raises(ValueError, match="palm_format"):
        tdask.segment_files(["a.png"], palm_format="jpeg")
    with pytest.raises(TypeError, match="uint8"):
        tdask.segment_array(da.zeros((2, 10, 10), dtype=np.float32))
    with pytest.raises(ValueError, match="3-D"):
        tdask.segment_array(da.zeros((10, 10), dtype=np.uint8))
    with pytest.raises(TypeError, match="dask.array"):
        tdask.segment_array([np.zeros((10, 10), np.uint8)])
    with pytest.raises(ValueError, match="partition_size"):
        tdask.segment_array(np.zeros((2, 10, 10), np.uint8), partition_size=0)
    assert tdask.segment_files([]).compute() == []


def test_outputs_are_checked_before_anything_is_written(files, tmp_path):
    # The tool's rule: no output replaces an input or another output, and
    # none goes through a link out of the output folder.
    from talvik import report

    paths, _ = files
    outside = tmp_path / "outside"
    outside.mkdir()
    out = tmp_path / "out"
    out.mkdir()
    (out / "a").symlink_to(outside)  # the files of scans/a/ are named out/a/...
    with pytest.raises(ValueError, match="symbolic link"):
        tdask.segment_files(paths, output_dir=out)
    (out / "report").symlink_to(outside)
    with pytest.raises(ValueError, match="symbolic link"):
        report.write_report([{"index": 0, "file": paths[0], "status": "unreadable"}], out)
    (out / "report").unlink()
    # A record's image where a thumbnail or the page would go.
    page = out / "report.html"
    thumbnail = out / "report" / "000001.jpg"
    for taken in (page, thumbnail):
        taken.parent.mkdir(exist_ok=True)
        taken.write_bytes(b"an image")
        records = [{"index": 0, "file": str(taken), "status": "unreadable"}]
        with pytest.raises(ValueError, match="is an input"):
            report.write_report(records, out)
        assert taken.read_bytes() == b"an image"
        taken.unlink()
    assert list(outside.iterdir()) == []


def test_records_without_a_cluster(files):
    # The bag runs on any scheduler; here the synchronous one of this process.
    paths, expected = files
    records = tdask.segment_files(paths[:3]).compute(scheduler="sync")
    for record in records:
        _check_record(record, expected[record["file"]])


def test_records_hold_what_the_tools_table_holds(files, tmp_path):
    """A batch record and the tool's CSV row of the same file: one record,
    the same words and values (the palm files aside, which go elsewhere)."""
    import csv
    import subprocess
    import sys

    paths, _ = files
    table = tmp_path / "table.csv"
    run = subprocess.run([sys.executable, "-m", "talvik", "segment", *paths, "-q", "--no-palm",
                          "--polarity", "as-given", "--csv", str(table), "-o", str(tmp_path / "out")],
                         capture_output=True, text=True)
    assert run.returncode == 1, run.stderr  # the corrupt file
    with open(table, newline="", encoding="utf-8") as f:
        rows = {row["file"]: row for row in csv.DictReader(f)}
    records = tdask.segment_files(paths).compute(scheduler="sync")
    assert len(records) == len(rows)

    def cell(value):
        if value is None:
            return ""
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, list):
            return ",".join(str(v) for v in value)
        return str(value)

    for record in records:
        row = rows[record["file"]]
        for key in ("status", "error", "hand", "hand_code", "finger_codes", "palm_width",
                    "palm_height", "score", "review", "reasons", "inverted"):
            assert cell(record[key]) == row[key], (record["file"], key)
        corners = [] if record["corners"] is None else [c for point in record["corners"] for c in point]
        assert [float(row[k]) for k in ("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3") if row[k]] \
            == corners


def test_worker_config_reaches_the_worker_processes(tmp_path, monkeypatch):
    # glibc reads the variables when a process starts: they must be in the
    # environment the nanny spawns the worker with, the other pre-spawn
    # variables kept. The clusters of the tests before left Dask's own value
    # in this process's environment, which would win over the configuration.
    import dask

    for name in ("MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_"):
        monkeypatch.delenv(name, raising=False)
    config = tdask.worker_config(mmap_threshold=1 << 25, trim_threshold=1 << 29)
    environ = config["distributed.nanny.pre-spawn-environ"]
    assert environ["MALLOC_MMAP_THRESHOLD_"] == str(1 << 25)
    assert environ["MALLOC_TRIM_THRESHOLD_"] == str(1 << 29)
    assert "OMP_NUM_THREADS" in environ
    with dask.config.set(config), \
            distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                     dashboard_address=None, silence_logs=40,
                                     local_directory=str(tmp_path)) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        seen = client.run(lambda: {name: os.environ.get(name) for name in
                                   ("MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_")})
    assert list(seen.values()) == [{"MALLOC_MMAP_THRESHOLD_": str(1 << 25),
                                    "MALLOC_TRIM_THRESHOLD_": str(1 << 29)}]


def test_a_file_named_dash_is_a_file(tmp_path, monkeypatch):
    # The tool reads "-" from standard input; a batch never does.
    monkeypatch.chdir(tmp_path)
    talvik.write_image(tmp_path / "h.png", synth_hand(1))
    (tmp_path / "-").write_bytes((tmp_path / "h.png").read_bytes())
    records = tdask.segment_files(["-"]).compute(scheduler="sync")
    assert records[0]["status"] == "segmented" and records[0]["file"] == "-"


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="names of any bytes")
def test_a_name_that_is_no_utf8(tmp_path, monkeypatch):
    # The tool takes any bytes for a name; so does a batch, as os.fsdecode
    # gives them.
    monkeypatch.chdir(tmp_path)
    name = os.fsdecode(b"h\xff.png")
    talvik.write_image(name, synth_hand(1))
    records = tdask.segment_files([name], output_dir="out").compute(scheduler="sync")
    assert records[0]["status"] == "segmented" and records[0]["file"] == name
    palm = os.fsdecode(b"h\xff-palm.png")
    assert records[0]["palm_file"] == os.path.join("out", palm)
    assert os.listdir("out") == [palm]
