// A thread that runs queued work one item after another: the thread an
// Instrument opened by OpenOnOwnThread belongs to. The library keeps device
// handles per thread, so every call on such an instrument has to be made here.
using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Threading;

namespace Orv31t
{
    internal sealed class OwnThread
    {
        private readonly Queue<Action> work = new Queue<Action>();
        private readonly Thread thread;
        private bool ending;

        public OwnThread(string name)
        {
            // A background thread: an instrument left open does not keep the
            // program alive.
            thread = new Thread(Run) { IsBackground = true, Name = name };
            thread.Start();
        }

        public bool IsCurrent
        {
            get { return Thread.CurrentThread == thread; }
        }

        /// <summary>Queues an action that must not throw; false once the thread is ending.</summary>
        public bool Post(Action action)
        {
            lock (work)
            {
                if (ending) return false;
                work.Enqueue(action);
                Monitor.Pulse(work);
                return true;
            }
        }

        /// <summary>Runs <paramref name="function"/> there and waits for it; its exception is rethrown here.
        /// False when the thread is ending and nothing ran.</summary>
        public bool TryInvoke<T>(Func<T> function, out T result)
        {
            T value = default(T);
            ExceptionDispatchInfo failure = null;
            using (var done = new ManualResetEventSlim())
            {
                bool posted = Post(() => {
                    try
                    {
                        value = function();
                    }
                    catch (Exception error)
                    {
                        failure = ExceptionDispatchInfo.Capture(error);
                    }
                    done.Set();
                });
                if (!posted)
                {
                    result = default(T);
                    return false;
                }
                done.Wait();
            }
            if (failure != null) failure.Throw();
            result = value;
            return true;
        }

        /// <summary>Lets the queued work finish, then ends the thread; waits for it unless called there.</summary>
        public void End()
        {
            lock (work)
            {
                ending = true;
                Monitor.Pulse(work);
            }
            if (!IsCurrent) thread.Join();
        }

        private void Run()
        {
            while (true)
            {
                Action next;
                lock (work)
                {
                    while (work.Count == 0 && !ending) Monitor.Wait(work);
                    if (work.Count == 0) return;
                    next = work.Dequeue();
                }
                next();
            }
        }
    }
}
